/*
 * Checks the two log files' writers: the stamp, the exact text appended, the result when a file
 * cannot be opened, and appends from two threads. The fixture pins the wall clock around each
 * test, so stamps can be compared as fixed text. Tests that write do so in a temporary directory,
 * by the bare names log.txt and errlog.txt.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { pinWallClockForTesting(test::fixedMoment()); }
    void TearDown() override { pinWallClockForTesting(0); }
};

// The stamp at the head of every log.txt line: month/day hours:minutes of the local time, two
// digits each, a 24-hour clock.
TEST_F(LogTest, StampIsMonthDayHoursAndMinutes) {
    EXPECT_EQ(logStamp(), "12/15 14:03");  // the pinned wall clock
    // These moments give the stamps shown only where local time is UTC: 820454400 is midnight on 1
    // January 1996 there, and 86340 seconds later it is 23:59.
    const struct {
        const char* name;
        std::time_t when;
        const char* stamp;
    } rows[] = {
        {"new year's first minute, one-digit month and day", 820454400, "01/01 00:00"},
        {"a minute before midnight", 820540740, "01/01 23:59"},
        {"past noon", 818953380, "12/14 15:03"},
    };
    for (const auto& row : rows) EXPECT_EQ(logStamp(row.when), row.stamp) << row.name;
}

TEST_F(LogTest, StampIgnoresProcessLocale) {
    // Qt sets the process locale from the environment; the stamp's digits and separators stay.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = previous ? previous : "C";
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "ar_EG.UTF-8"}) {
        // A locale the system does not have yields null and is passed over.
        if (std::setlocale(LC_ALL, locale)) {
            EXPECT_EQ(logStamp(), "12/15 14:03") << locale;
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(LogTest, AppendsCreateAndExtendFilesExactly) {
    test::TempDir dir;
    // The %s must reach the file as it stands: the text is not a format string. No newline is
    // added either, so the second append continues the same line.
    EXPECT_EQ(appendToLog("first %s "), 0);
    EXPECT_EQ(appendToLog("second\n"), 0);
    EXPECT_EQ(test::readFile("log.txt"), "first %s second\n");

    EXPECT_EQ(appendToErrorLog("File: 'SETUP.INI'  Syntax error (COM1) in line - 9\n"), 0);
    EXPECT_EQ(test::readFile("errlog.txt"),
              "12-15-95 14:03  File: 'SETUP.INI'  Syntax error (COM1) in line - 9\n");
}

TEST_F(LogTest, AppendFailsWhenFileCannotBeOpened) {
    test::TempDir dir;
    std::filesystem::create_directory("log.txt");  // a directory where the file should be
    EXPECT_EQ(appendToLog("x"), 1);
}

TEST_F(LogTest, ConcurrentAppendsNeverInterleave) {
    test::TempDir dir;
    const std::string a(300, 'a'), b(300, 'b');
    std::thread t1([&] { for (int i = 0; i < 200; ++i) appendToLog(a + "\n"); });
    std::thread t2([&] { for (int i = 0; i < 200; ++i) appendToLog(b + "\n"); });
    t1.join();
    t2.join();
    std::istringstream in(test::readFile("log.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_TRUE(line == a || line == b) << "interleaved line: " << line.substr(0, 40);
    }
    // Whole lines alone would not show a lost append; the count does, 200 from each thread.
    EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace rv
