// When a caller-ID block is whole: lines fed through the real line assembly, on a line that has sent
// names before or one that never has, then the block looked at with a chosen "now", as the modem
// thread does at the end of each pass and when a block is due. Times are offsets from the moment the
// block's last line was heard; the wall clock is pinned, so a caller's line reads the same whatever
// the minute.

#include "calls/caller_block.h"

#include <gtest/gtest.h>

#include <string>

#include "calls/call_handling.h"
#include "calls/modem_input.h"
#include "fake_ui_bridge.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "test_support.h"

namespace rv {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string kTime = "12/15 14:03";

std::string unlistedLine(const std::string& number, const std::string& name = "") {
    return kTime + blanks(20) + number + blanks(11 - number.size()) + name + "\n";
}

void feed(AppState& state, std::string_view bytes) { LineAssembly(state).take(bytes); }

TEST(CallerBlock, IsAnnouncedOnceWholeAtARingOrWhenItsWaitIsOver) {
    constexpr long long kNever = -1;
    constexpr bool kNamed = true;     // the line has sent names before
    constexpr bool kUnnamed = false;  // ... or never
    const std::string noId = kTime + " NO ID SENT" + blanks(9) + "NO ID SENT" + blanks(1) + "\n";
    struct Case {
        const char* name;
        bool namesSeen;
        std::string bytes;
        long long heardAt;  // a byte of a line not yet ended is heard then, or kNever
        long long lookAt;   // announceQuietBlock then, or kNever
        std::string log;
    } cases[] = {
        {"number and name: at the line that completes the block",
         kNamed, "NMBR = 111\r\nNAME = ANN\r\n", kNever, kNever, unlistedLine("111", "ANN")},
        {"name and number: the same",
         kUnnamed, "NAME = ANN\r\nNMBR = 111\r\n", kNever, kNever, unlistedLine("111", "ANN")},
        {"a number and a reason for the name: whole",
         kNamed, "NMBR = 111\r\nREASON FOR NO CALLER NAME: P\r\n", kNever, kNever, unlistedLine("111")},
        {"a number alone on a line without names: not while the modem may still be sending",
         kUnnamed, "NMBR = 111\r\n", kNever, 34, ""},
        {"... but once it has been quiet for four characters' time (1200 baud)",
         kUnnamed, "NMBR = 111\r\n", kNever, 35, unlistedLine("111")},
        {"a reason for the number alone on a line without names: the same",
         kUnnamed, "REASON FOR NO CALLER NUMBER: P\r\n", kNever, 35, unlistedLine("P")},
        {"a number and its name in the same bytes, on a line without names: one caller",
         kUnnamed, "NMBR = 111\r\nNAME = ANN\r\n", kNever, kNever, unlistedLine("111", "ANN")},
        {"a number on a line with names waits for its name, whatever the quiet",
         kNamed, "NMBR = 111\r\n", kNever, 1999, ""},
        {"... until the block's longest wait is over",
         kNamed, "NMBR = 111\r\n", kNever, 2000, unlistedLine("111")},
        {"a name alone: not before 500 ms of quiet",
         kNamed, "NAME = ANN\r\n", kNever, 499, ""},
        {"a name alone: after 500 ms of quiet",
         kNamed, "NAME = ANN\r\n", kNever, 500, unlistedLine("", "ANN")},
        {"a byte heard later keeps the block open",
         kNamed, "NAME = ANN\r\n", 300, 500, ""},
        {"... until 500 ms after that byte",
         kNamed, "NAME = ANN\r\n", 300, 800, unlistedLine("", "ANN")},
        {"a modem that never falls silent: 2 s after the first field",
         kNamed, "NAME = ANN\r\n", 1900, 2000, unlistedLine("", "ANN")},
        {"the next ring ends the block",
         kNamed, "NMBR = 111\r\nRING\r\n", kNever, kNever, unlistedLine("111")},
        {"a second, different number begins the next caller's block",
         kNamed, "NMBR = 111\r\nNMBR = 222\r\n", kNever, kNever, unlistedLine("111")},
        {"a second, different name begins the next caller's block",
         kNamed, "NAME = ANN\r\nNAME = BOB\r\n", kNever, kNever, unlistedLine("", "ANN")},
        {"the same number twice is one block",
         kNamed, "NMBR = 111\r\nNMBR = 111\r\n", kNever, 1000, ""},
        {"date, time and undecoded fields do not end a block",
         kNamed, "NMBR = 111\r\nDATE = 0321\r\nMESG = 0102\r\n", kNever, 1000, ""},
        {"the caller-ID alert before the message: the message fills its block",
         kNamed, "CID RING\r\nNMBR = 111\r\nNAME = ANN\r\n", kNever, kNever, unlistedLine("111", "ANN")},
        {"the caller-ID alert after the message ends the block",
         kNamed, "NMBR = 111\r\nCID RING\r\n", kNever, kNever, unlistedLine("111")},
        {"a caller-ID alert that no message follows: not before 500 ms of quiet",
         kNamed, "CID RING\r\n", kNever, 499, ""},
        {"... then a call without caller ID",
         kNamed, "CID RING\r\n", kNever, 500, noId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        test::FakeUiBridge ui;
        AppState state;
        state.ui = &ui;
        state.baud = 1200;
        state.flags.assign(flag::namesSeen, c.namesSeen);

        feed(state, c.bytes);
        const long long heard = state.callerBlock.heardMs;
        if (c.heardAt != kNever) noteModemHeard(state, heard + c.heardAt);
        if (c.lookAt != kNever) announceQuietBlock(state, heard + c.lookAt);
        EXPECT_EQ(test::readFile(dir / "log.txt"), c.log);
    }
    pinWallClockForTesting(0);
}

// How long a number on a line without names waits for a name the modem may be sending behind it:
// four characters' time at the port's speed and a millisecond, at the slowest common speed when
// none is set.
TEST(CallerBlock, ANumberOnALineWithoutNamesWaitsFourCharactersTime) {
    struct Case {
        int32_t baud;
        long long waitMs;
    } cases[] = {{1200, 35}, {2400, 18}, {9600, 6}, {115200, 2}, {0, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        test::TempDir dir;
        AppState state;
        state.baud = c.baud;
        feed(state, "NMBR = 111\r\n");
        EXPECT_EQ(quietBlockDeadline(state) - state.callerBlock.heardMs, c.waitMs);
        state.flags.set(flag::namesSeen);
        EXPECT_EQ(quietBlockDeadline(state) - state.callerBlock.firstMs, kBlockLongestMs)
            << "on a line with names";
    }
}

// Caller ID that no ring follows (a caller who hangs up before the first ring, call waiting) still
// makes a call that ends 30 s after its last line.
TEST(CallerBlock, AFieldLineStartsTheEndOfCallTimerWithoutCountingARing) {
    test::TempDir dir;
    test::FakeUiBridge ui;
    AppState state;
    state.ui = &ui;
    feed(state, "DATE = 0321\r\nTIME = 1405\r\n");
    EXPECT_FALSE(ui.timerRunning()) << "date and time are not caller ID";
    feed(state, "NMBR = 5550199\r\n");
    EXPECT_TRUE(ui.timerRunning());
    EXPECT_EQ(ui.timerMs(), kCallTimerMs);
    EXPECT_TRUE(state.ringTimerOn);
    EXPECT_EQ(state.ringCount, 0);
}

}  // namespace
}  // namespace rv
