/*
 * Checks how repeated error lines are folded: the first of a kind is written whole, later ones
 * within the minute are only counted, and a sum follows. Each case feeds its steps to a new
 * FoldedErrors with the time passed in by hand, so no test waits. The errlog.txt left behind and
 * the moment of the next due sum are then compared with the case.
 */
#include "log/folded_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

// Lines noted and sums flushed at given moments, and the whole errlog.txt they leave (its stamps are
// those of the pinned wall clock).
TEST(FoldedErrors, AFloodLeavesItsFirstLineAndOneSumAMinute) {
    struct Step {
        long long atMs;
        const char* kind;  // null: a flush
        const char* line;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<const char*> lines;  // errlog.txt without stamps
        // -1 when no folded line waits for its sum, even if the kind's minute is still running, as
        // after "one line".
        long long nextSumMs;             // nextFlushMs() after the steps
    };
    // A sum can be written by a flush or by the next line of its kind: in the fourth case the note
    // at 70000 writes the sum for the line at 1, then starts a new minute, so the line folded at
    // 70001 is due at 70000 + 60000 = 130000.
    const Case cases[] = {
        {"one line", {{0, "k", "first"}}, {"first"}, -1},
        {"a flood within the minute",
         {{0, "k", "first"}, {10, "k", "second"}, {59999, "k", "third"}},
         {"first"},
         60000},
        {"its sum once the minute is over",
         {{0, "k", "first"}, {10, "k", "second"}, {59999, "k", "third"}, {60000, nullptr, nullptr}},
         {"first", "... 2 more like this within a minute (k)"},
         -1},
        {"the next line after the minute is whole again",
         {{0, "k", "first"}, {1, "k", "second"}, {70000, "k", "later"}, {70001, "k", "more"}},
         {"first", "... 1 more like this within a minute (k)", "later"},
         130000},
        {"kinds apart",
         {{0, "a", "a1"}, {1, "b", "b1"}, {2, "a", "a2"}, {60001, nullptr, nullptr}},
         {"a1", "b1", "... 1 more like this within a minute (a)"},
         -1},
        {"a minute alone leaves no sum",
         {{0, "k", "first"}, {60000, nullptr, nullptr}, {60001, "k", "second"}},
         {"first", "second"},
         -1},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        FoldedErrors folded;
        for (const Step& s : c.steps) {
            if (s.kind)
                folded.note(s.kind, s.line, s.atMs);
            else
                folded.flush(s.atMs);
        }
        std::string expected;
        // Every stamp is the same because the wall clock is pinned; the steps' atMs moves only the
        // folding.
        for (const char* line : c.lines) expected += std::string("12-15-95 14:03  ") + line + "\n";
        EXPECT_EQ(test::readFile("errlog.txt"), expected) << c.what;
        EXPECT_EQ(folded.nextFlushMs(), c.nextSumMs) << c.what;
        pinWallClockForTesting(0);
    }
}

TEST(FoldedErrors, SumsAreWrittenWithThousandsApart) {
    EXPECT_EQ(foldedSum(9999, "MQTT messages ignored"),
              "... 9,999 more like this within a minute (MQTT messages ignored)");
    EXPECT_EQ(foldedSum(1234567, "k"), "... 1,234,567 more like this within a minute (k)");
    EXPECT_EQ(foldedSum(999, "k"), "... 999 more like this within a minute (k)");
}

}  // namespace
}  // namespace rv
