#include "log/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { pinWallClockForTesting(test::fixedMoment()); }
    void TearDown() override { pinWallClockForTesting(0); }
};

struct FormatCase {
    const char* name;
    const char* format;
    std::vector<LogArg> args;
    std::string expected;
};

TEST_F(LogTest, FormatLogTextDirectives) {
    const FormatCase cases[] = {
        {"plain", "abc", {}, "abc"},
        {"percent", "%%", {}, "%"},
        {"percent with width", "%5%", {}, "%"},
        {"lu prints u alone", "%lu", {int32_t{5}}, "u"},
        {"unknown directive prints nothing", "a%qb", {}, "ab"},
        {"s padded", "%5s|", {"ab"}, "ab   |"},
        {"s never cut", "%2s", {"abcd"}, "abcd"},
        {"zero", "%d", {int32_t{0}}, "0"},
        {"hex upper", "%x", {int32_t{255}}, "FF"},
        {"octal", "%o", {int32_t{8}}, "10"},
        {"negative", "%d", {int32_t{-7}}, "-7"},
        {"unsigned of -1", "%u", {int32_t{-1}}, "4294967295"},
        {"width fits", "%02d", {int32_t{42}}, "42"},
        {"width cuts", "%02d", {int32_t{123}}, "23"},
        {"zero fill before sign", "%05d", {int32_t{-42}}, "00-42"},
        {"blank fill", "%5d", {int32_t{42}}, "   42"},
        {"cut keeps last digits", "%3d", {int32_t{12345}}, "345"},
        {"cut loses sign", "%3d", {int32_t{-123}}, "123"},
        {"ld", "%ld", {int32_t{-9}}, "-9"},
        {"char", "%c", {int32_t{0x141}}, "A"},
        {"width 20 is bare", "%20d", {int32_t{7}}, "7"},
        {"lone percent ends output", "ab%", {}, "ab"},
        {"percent and digits end output", "ab%12", {}, "ab"},
        {"t without digits", "%t", {}, "12-15-95 14:03"},
        {"t 9 falls back", "%9t", {}, "12-15-95 14:03"},
        {"t1", "%1t", {}, "12-15-95 02:03 PM"},
        {"t2", "%2t", {}, "14:03:07"},
        {"t3", "%3t", {}, "02:03:07 PM"},
        {"t4", "%4t", {}, "12-15-95"},
        {"t5", "%5t", {}, "15-Dec-1995 14:03:07"},
        {"t6 call stamp", "%6t ", {}, "12/15 14:03 "},
        {"page note", "%6t Paging %s with %s\n", {"Bob", "hello"}, "12/15 14:03 Paging Bob with hello\n"},
        {"clear note", "%6t Clearing all pages\n", {}, "12/15 14:03 Clearing all pages\n"},
    };
    for (const auto& c : cases) {
        std::string got;
        switch (c.args.size()) {
            case 0: got = formatLogText(c.format); break;
            case 1: got = formatLogText(c.format, {c.args[0]}); break;
            default: got = formatLogText(c.format, {c.args[0], c.args[1]}); break;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(LogTest, TimeLayoutsIgnoreProcessLocale) {
    // Qt sets the process locale from the environment; month names and AM/PM must stay English.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_EQ(formatLogText("%5t"), "15-Dec-1995 14:03:07");
        EXPECT_EQ(formatLogText("%1t"), "12-15-95 02:03 PM");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(LogTest, AppendsCreateAndExtendFilesExactly) {
    test::TempDir dir;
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
    EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace rv
