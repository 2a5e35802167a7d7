// File > Re-read NAME.INI while calls come in. The re-read replaces the directory whole; a setting,
// RingWav or schedule line it meets is reported in errlog.txt and not applied, so the settings, ring
// waves and page schedule stay as start-up made them however often the file is re-read. The call
// thread meanwhile only ever sees whole directories. Built to run clean under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "calls/call_handling.h"
#include "calls/caller_block.h"
#include "config/config_files.h"
#include "config/state_changes.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "state/text.h"
#include "fake_ui_bridge.h"
#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

const std::string kSetupIni =
    "Pager = Enabled\nBaud = 1200\nRingWav = \"one.wav\"\nPageTime = Monday 8:00\n";

const std::string kNameIniAtStart =
    "[Caller A]\nPhoneNumber = \"5550001\"\nMatchName = \"ALPHA\"\n"
    "[Caller B]\nPhoneNumber = \"5550002\"\n";

// The file as the user edited it while the monitor ran: a new entry, and settings and list lines of
// every kind (the last line has no line end).
const std::string kNameIniEdited =
    "[Caller A]\nPhoneNumber = \"5550001\"\nMatchName = \"ALPHA\"\n"
    "Pager = Disabled\n"                          // 4
    "RingWav = \"two.wav\"\n"                     // 5
    "[Caller B]\nPhoneNumber = \"5550002\"\n"
    "PageTime = Tue 9:00  PageTime = 5\n"         // 8
    "PageClear = Wed 0:00\n"                      // 9
    "PageFromTo = Fri 18:00 20:00\n"              // 10
    "MainWinPosition = 1 2 3 4 Open\n"            // 11
    "Port = 'COM9'  Parity = Odd  StopBits = 2\n"  // 12
    "[Caller C]\nPhoneNumber = \"5550003\"\nMatchName = \"CHARLIE\"";

std::string notApplied(const std::string& key, int line) {
    return "12-15-95 14:03  File: 'NAME.INI'  Setting " + key + " in line - " + std::to_string(line) +
           " is not applied while Ringvane runs\n";
}

TEST(Reread, AppliesNoSettingsAndNothingGrowsWhileCallsComeIn) {
    test::TempDir dir;
    pinWallClockForTesting(test::fixedMoment());
    test::writeFile(dir / "SETUP.INI", kSetupIni);
    test::writeFile(dir / "NAME.INI", kNameIniAtStart);
    test::FakeUiBridge ui;
    AppState state;
    state.ui = &ui;
    ASSERT_EQ(readConfigFile(state, "SETUP.INI"), 0);
    ASSERT_EQ(readConfigFile(state, "NAME.INI"), 0);
    const std::string settings = "Baud=1200\n";
    const std::string lists = "ringWaves=\"one.wav\"\nMon=at 8:00\n";
    ASSERT_EQ(test::changesOf(state),
              settings + lists + "entry=[Caller A] phone=\"5550001\" match=\"ALPHA\"\nentry=[Caller B] phone=\"5550002\"\n");
    test::writeFile(dir / "NAME.INI", kNameIniEdited);

    // The modem thread's part: a listed caller, then an unlisted one, over and over. What each
    // announcement showed that it should not have is kept for the end.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::string wrong;
    std::thread modem([&] {
        while (!stop.load()) {
            handleRing(state);
            handleField(state, Field::Number, "5550001");
            handleField(state, Field::Name, "ALPHA BETA");
            {
                std::lock_guard lock(state.textMutex);
                if (textOf(state.displayName) != "Caller A") wrong += "listed: " + std::string(textOf(state.displayName)) + "\n";
            }
            endCall(state);
            handleRing(state);
            handleField(state, Field::Number, "5559999");
            handleRing(state);  // a name was seen before, so the second ring announces the number
            {
                std::lock_guard lock(state.textMutex);
                if (textOf(state.lastWave) != "one.wav") wrong += "ring wave: " + std::string(textOf(state.lastWave)) + "\n";
            }
            endCall(state);
            calls.fetch_add(1);
        }
    });
    while (calls.load() == 0) std::this_thread::yield();

    constexpr int kRereads = 40;
    for (int i = 0; i < kRereads; ++i) EXPECT_EQ(rereadNameFile(state), 0) << i;
    stop = true;
    modem.join();

    EXPECT_EQ(wrong, "");
    EXPECT_EQ(test::changesOf(state), settings + "otherFlags=64\n" +  // namesSeen, from the calls
                                          lists +
                                          "entry=[Caller A] phone=\"5550001\" match=\"ALPHA\"\n"
                                          "entry=[Caller B] phone=\"5550002\"\n"
                                          "entry=[Caller C] phone=\"5550003\" match=\"CHARLIE\"\n");
    const std::string onePass = notApplied("Pager", 4) + notApplied("RingWav", 5) + notApplied("PageTime", 8) +
                                notApplied("PageTime", 8) + notApplied("PageClear", 9) +
                                notApplied("PageFromTo", 10) + notApplied("MainWinPosition", 11) +
                                notApplied("Port", 12) + notApplied("Parity", 12) + notApplied("StopBits", 12);
    std::string expected;
    for (int i = 0; i < kRereads; ++i) expected += onePass;
    EXPECT_EQ(test::readFile(dir / "errlog.txt"), expected);
    pinWallClockForTesting(0);
}

// A re-read reports the same syntax errors as a start-up read, and still takes every entry.
TEST(Reread, ReportsSyntaxErrorsAsAStartUpReadDoes) {
    test::TempDir dir;
    pinWallClockForTesting(test::fixedMoment());
    test::writeFile(dir / "NAME.INI", "[A]\nPhoneNumber = 555\nParity = zoom\n[B]\nBaud = 9600");
    AppState state;
    EXPECT_EQ(rereadNameFile(state), 1);
    EXPECT_EQ(test::changesOf(state), "entry=[A]\nentry=[B]\n");
    EXPECT_EQ(test::readFile(dir / "errlog.txt"),
              "12-15-95 14:03  File: 'NAME.INI'  Syntax error (555) in line - 2: expected PhoneNumber = "
              "a text in quotes\n"
              "12-15-95 14:03  File: 'NAME.INI'  Syntax error (zoom) in line - 3: expected Parity = "
              "None, Even, Odd, "
              "Space or Mark\n" +
                  notApplied("Baud", 5));
    pinWallClockForTesting(0);
}

// A value of `row` other than its start-up one, as a file spells it.
std::string otherValue(const Setting& row) {
    switch (row.kind) {
    case SettingKind::Switch: return row.start ? "Disabled" : "Enabled";
    case SettingKind::Number: return std::to_string(row.start + 7);
    case SettingKind::Text: return "\"x\"";
    case SettingKind::Position: return "1 2 3 4 Open";
    case SettingKind::StopBits:
    case SettingKind::Choice:
        for (const Choice& c : row.choices)
            if (c.value != row.start) return std::string(c.word);
    }
    return {};
}

// Every row of kSettings, live or not: a start-up read takes its line, a re-read reports it and
// leaves the setting as it was. The entries around it are taken either way, and the same.
TEST(Reread, AppliesNoRowOfTheSettingsTable) {
    test::TempDir dir;
    pinWallClockForTesting(test::fixedMoment());
    for (const Setting& row : kSettings) {
        std::filesystem::remove(dir / "errlog.txt");
        const std::string line = std::string(row.key) + " = " + otherValue(row) + "\n";
        test::writeFile(dir / "NAME.INI", "[A]\n" + line + "[B]\n");
        AppState atStartUp;
        EXPECT_EQ(readConfigFile(atStartUp, "NAME.INI"), 0) << line;
        EXPECT_NE(test::changesOf(atStartUp), "entry=[A]\nentry=[B]\n") << line << "is not read";

        AppState running;
        EXPECT_EQ(rereadNameFile(running), 0) << line;
        EXPECT_EQ(test::changesOf(running), "entry=[A]\nentry=[B]\n") << line;
        EXPECT_EQ(test::readFile(dir / "errlog.txt"), notApplied(std::string(row.key), 2)) << line;
    }
    pinWallClockForTesting(0);
}

}  // namespace
}  // namespace rv
