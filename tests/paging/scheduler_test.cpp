/*
 * Runs the page scheduler through made-up moments of one week and checks three results: the pages
 * a recording server receives, the text left pending and the lines in log.txt. Tests build a state
 * with freshState(), add text with append() and run single checks on their own thread through
 * tickAt(); pagesSince() then decodes what arrived. One test asks nextScheduleCheck() when the
 * next check is due, and the last runs schedulerThread() itself. Text must be appended before the
 * tick that is to page it, and pagesSince() needs a server in place.
 */
#include "paging/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/app_state.h"
#include "paging/page_request.h"
#include "paging/seqpacket_peer.h"
#include "platform/clock.h"

namespace rv {
namespace {

// The numbers count twice, as days after kSunday in at() and as the weekday selector of a schedule
// entry, so Sun must stay 0 and the order must not change.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// Sunday 10 December 1995, 00:00:00 UTC; the tests run in the zone UTC.
constexpr std::time_t kSunday = 818553600;

// Plain arithmetic is enough because the zone is UTC and has no clock changes. For example,
// at(Mon, 10, 16) is kSunday + 86400 + 36000 + 960 = 818676960, which log.txt shows as 12/11
// 10:16.
std::time_t at(Day day, int hour, int minute, int second = 0) {
    return kSunday + day * 86400 + hour * 3600 + minute * 60 + second;
}

// One schedule entry in the form addScheduleEntry() takes it. The end time matters for a range,
// whose end minute still belongs to it; page-at and clear entries leave it at 0:00.
struct Entry {
    SchedKind kind;
    // The selector is a Day or kSelectorWeekDay, which the rows below expect to match Thursday but
    // not Friday.
    int32_t selector, hour, minute, endHour, endMinute;
};

// A check at `day` `hour`:`minute`:`second`, after appending `append` (when not null) to the
// pending text the way the end of a call does.
struct Step {
    Day day;
    int hour, minute, second;
    // Added before the check of the same step, so that check can already page it.
    const char* append = nullptr;
};

// What a decoded request asked for. The comparison lets whole lists of pages be checked at once,
// order and number included.
struct Page {
    int32_t mode;
    std::string who, text;
    bool operator==(const Page&) const = default;
};

// Lets a failed comparison print the pages in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Page& p) {
    return os << "{mode " << p.mode << ", " << p.who << ", \"" << p.text << "\"}";
}

// Paging on with both kinds of schedule, but without override or page logging. Rows add a switch
// with | or take one away with & ~, so each states how it differs from this.
constexpr uint32_t kBase = flag::pagingEnabled | flag::pageSchedule | flag::pageAt;

// Gives each test its own run folder and a recording server that stands in for the paging program.
// The server can be taken away with paged.reset() and put back with paged.emplace() to play a
// program that stops and starts again.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { test::fixedMoment(); }  // TZ=UTC
    // The pin is set through a free function and outlives the fixture, so it is put back to 0
    // rather than left at this test's last moment for the next one.
    void TearDown() override { pinWallClockForTesting(0); }

    std::unique_ptr<AppState> freshState(uint32_t flags, const std::vector<Entry>& entries) {
        auto state = std::make_unique<AppState>();
        // Clears all flags first, so the state has exactly the switches a row names, whatever a
        // new AppState starts with.
        state->flags.clear(~0u);
        state->flags.set(flags);
        setText(state->pageWho, "Bob");
        for (const Entry& e : entries) {
            addScheduleEntry(state->schedule, static_cast<int32_t>(e.kind), e.selector, e.hour, e.minute,
                             e.endHour, e.endMinute);
        }
        return state;
    }

    // Takes the lock that guards the pending text, because one test calls this from a second
    // thread while a page is being sent.
    static void append(AppState& state, const char* text) {
        std::lock_guard lock(state.pageMutex);
        appendText(state.pageText, text);
    }

    // Gives the scheduler and the wall clock the same moment. The decision uses the time passed in
    // and the note in log.txt uses the clock, so setting just one would make them disagree.
    static void tickAt(PageScheduler& scheduler, std::time_t t) {
        pinWallClockForTesting(t);  // the page notes stamp the wall clock
        scheduler.tick(t);
    }

    // Returns the pages received after the first `first` messages. Must not be called while
    // `paged` is empty; after an emplace() the new server has its own list, so counting starts at
    // 0 again.
    std::vector<Page> pagesSince(std::size_t first) {
        paged->drain(pagedPath);
        std::vector<Page> pages;
        auto all = paged->messages();
        for (std::size_t i = first; i < all.size(); ++i) {
            std::string why;
            auto p = decodePageRequest({reinterpret_cast<const unsigned char*>(all[i].data()), all[i].size()}, &why);
            // Records the failure without ending the test, so the remaining requests are still
            // decoded and compared.
            if (!p) ADD_FAILURE() << "undecodable request: " << why;
            else pages.push_back({p->mode, p->pagerId, p->text});
        }
        return pages;
    }

    test::PrivateRunDir run;  // also the working directory, where log.txt goes
    std::string pagedPath = run.socket(kPagingSocketName);
    // Declared after the folder and the path it needs. Members are destroyed in reverse order, so
    // the server goes before its folder does.
    std::optional<test::RecordingServer> paged{std::in_place, pagedPath};
};

// Each row gets a new state and a new scheduler, so no memory of the last minute checked carries
// over from the row before. What a row expects is judged once, after its last step.
TEST_F(SchedulerTest, DecisionsThroughTheWeek) {
    using K = SchedKind;
    struct Row {
        const char* name;
        uint32_t flags;
        // List order matters: the first entry that acts decides. A clear entry ahead of a page-at
        // entry for 9:00 empties the text and nothing is sent, while a page-at entry that is
        // switched off is passed over and a later range can still page.
        std::vector<Entry> entries;
        std::vector<Step> steps;
        std::vector<Page> pages;
        // The text left after the last step. In the one-minute range row, "A" goes out at 9:00 and
        // "B", added at 9:01, stays here.
        std::string pending;
        std::string log;
    };
    // A minute is checked once. With a page-at entry for 11:30, the check at 11:30:00 finds no
    // text; "A" arrives at 11:30:30, but that minute is done and 11:31 no longer matches, so "A"
    // stays pending. A minute in which no check falls is lost to page-at and clear entries, while
    // a range still matches at its later minutes.
    const Row rows[] = {
        {"override: text appended just after a run goes at the next minute, not in the same one",
         kBase | flag::pageOverride, {},
         {{Mon, 10, 15, 0}, {Mon, 10, 15, 20, "A"}, {Mon, 10, 15, 40}, {Mon, 10, 16, 0}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"override with page logging notes the page",
         kBase | flag::pageOverride | flag::logPages, {},
         {{Mon, 10, 15, 0}, {Mon, 10, 16, 0, "A"}},
         {{kPageModeNow, "Bob", "A"}}, "", "12/11 10:16 Paging Bob with A\n"},
        {"the page keeps a Latin-1 caller's bytes, its note in log.txt is UTF-8",
         kBase | flag::pageOverride | flag::logPages, {},
         {{Mon, 10, 15, 0}, {Mon, 10, 16, 0, "M\xDCLLER"}},
         {{kPageModeNow, "Bob", "M\xDCLLER"}}, "", "12/11 10:16 Paging Bob with M\xC3\x9CLLER\n"},
        {"override ignores the schedule, a clear entry included",
         kBase | flag::pageOverride, {{K::Clear, Mon, 9, 0, 0, 0}},
         {{Mon, 8, 59, 40}, {Mon, 9, 0, 0, "A"}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"page-at entry pages pending text in its minute",
         kBase, {{K::PageAt, Mon, 11, 30, 0, 0}},
         {{Mon, 11, 29, 40, "A"}, {Mon, 11, 30, 0}},
         {{kPageModeAtTime, "Bob", "A"}}, "", ""},
        {"text appended after the page-at run waits for a later entry",
         kBase, {{K::PageAt, Mon, 11, 30, 0, 0}},
         {{Mon, 11, 30, 0}, {Mon, 11, 30, 30, "A"}, {Mon, 11, 31, 0}},
         {}, "A", ""},
        {"page-at entry with page-at off does nothing",
         kBase & ~flag::pageAt, {{K::PageAt, Mon, 11, 30, 0, 0}},
         {{Mon, 11, 29, 40, "A"}, {Mon, 11, 30, 0}},
         {}, "A", ""},
        {"page-at entry with page-at off falls through to a later range",
         kBase & ~flag::pageAt, {{K::PageAt, Mon, 9, 0, 0, 0}, {K::Range, Mon, 8, 0, 10, 0}},
         {{Mon, 8, 59, 40}, {Mon, 9, 0, 0, "A"}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"range pages at its start minute",
         kBase, {{K::Range, Mon, 8, 0, 17, 0}},
         {{Mon, 7, 59, 40, "A"}, {Mon, 8, 0, 0}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"range pages at its end minute",
         kBase, {{K::Range, Mon, 8, 0, 17, 0}},
         {{Mon, 16, 59, 40}, {Mon, 17, 0, 0, "A"}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"range leaves text pending after its end",
         kBase, {{K::Range, Mon, 8, 0, 17, 0}},
         {{Mon, 17, 0, 40}, {Mon, 17, 1, 0, "A"}},
         {}, "A", ""},
        {"range belongs to its weekday only",
         kBase, {{K::Range, Mon, 8, 0, 17, 0}},
         {{Tue, 11, 59, 40}, {Tue, 12, 0, 0, "A"}},
         {}, "A", ""},
        {"range with the range schedule off",
         kBase & ~flag::pageSchedule, {{K::Range, Mon, 8, 0, 17, 0}},
         {{Mon, 11, 59, 40}, {Mon, 12, 0, 0, "A"}},
         {}, "A", ""},
        {"range across midnight never matches",
         kBase, {{K::Range, Mon, 22, 0, 6, 0}},
         {{Mon, 22, 59, 40}, {Mon, 23, 0, 0, "A"}},
         {}, "A", ""},
        {"range ending where it starts holds that one minute",
         kBase, {{K::Range, Mon, 9, 0, 9, 0}},
         {{Mon, 8, 59, 40}, {Mon, 9, 0, 0, "A"}, {Mon, 9, 1, 0, "B"}},
         {{kPageModeNow, "Bob", "A"}}, "B", ""},
        {"clear entry empties the text whatever page-at and ranges say, and notes it",
         flag::pagingEnabled | flag::logPages, {{K::Clear, Mon, 7, 0, 0, 0}},
         {{Mon, 6, 59, 40, "A"}, {Mon, 7, 0, 0}},
         {}, "", "12/11 07:00 Clearing all pages\n"},
        {"clear entry without page logging",
         flag::pagingEnabled, {{K::Clear, Mon, 7, 0, 0, 0}},
         {{Mon, 6, 59, 40, "A"}, {Mon, 7, 0, 0}},
         {}, "", ""},
        {"the first entry that acts decides",
         kBase | flag::logPages, {{K::Clear, Mon, 9, 0, 0, 0}, {K::PageAt, Mon, 9, 0, 0, 0}},
         {{Mon, 8, 59, 40, "A"}, {Mon, 9, 0, 0}},
         {}, "", "12/11 09:00 Clearing all pages\n"},
        {"paging disabled discards the text unsent and unlogged, override or not",
         flag::pageOverride | flag::logPages, {},
         {{Mon, 10, 15, 0, "A"}},
         {}, "", ""},
        {"WeekDay entry acts on Thursday",
         kBase, {{K::PageAt, kSelectorWeekDay, 11, 30, 0, 0}},
         {{Thu, 11, 29, 40, "A"}, {Thu, 11, 30, 0}},
         {{kPageModeAtTime, "Bob", "A"}}, "", ""},
        {"WeekDay entry leaves Friday alone",
         kBase, {{K::PageAt, kSelectorWeekDay, 11, 30, 0, 0}},
         {{Fri, 11, 29, 40, "A"}, {Fri, 11, 30, 0}},
         {}, "A", ""},
        {"a skipped minute: its page-at and clear entries never act",
         kBase, {{K::PageAt, Mon, 11, 30, 0, 0}, {K::Clear, Mon, 11, 30, 0, 0}},
         {{Mon, 11, 29, 50, "A"}, {Mon, 11, 31, 10}},
         {}, "A", ""},
        {"a skipped minute: a range still matches at its later minutes",
         kBase, {{K::Range, Mon, 11, 30, 12, 0}},
         {{Mon, 11, 29, 50, "A"}, {Mon, 11, 31, 10}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
        {"the same time on the next day is a new minute",
         kBase | flag::pageOverride, {},
         {{Mon, 9, 0, 0}, {Tue, 9, 0, 0, "A"}},
         {{kPageModeNow, "Bob", "A"}}, "", ""},
    };

    for (const Row& row : rows) {
        // The log is compared as a whole, so the notes of the row before have to go.
        std::filesystem::remove("log.txt");
        auto state = freshState(row.flags, row.entries);
        PageScheduler scheduler(*state);
        // One server lives through all rows and keeps adding to its list, so each row remembers
        // where its own pages begin.
        std::size_t before = paged->messages().size();
        for (const Step& s : row.steps) {
            // Append first, then check: a row such as {Mon, 10, 16, 0, "A"} expects its text to
            // leave in that very check.
            if (s.append) append(*state, s.append);
            tickAt(scheduler, at(s.day, s.hour, s.minute, s.second));
        }
        EXPECT_EQ(pagesSince(before), row.pages) << row.name;
        EXPECT_EQ(std::string(textOf(state->pageText)), row.pending) << row.name;
        EXPECT_EQ(test::readFile("log.txt"), row.log) << row.name;
    }
}

// The thread sleeps until the next minute in which a check can act, and checks at least once an
// hour: one row per kind of minute that matters.
TEST_F(SchedulerTest, NextCheckIsTheFirstMinuteThatCanMatter) {
    // Paging is on but override, page-at and ranges are all off, which leaves clear entries as the
    // one kind that can act.
    const uint32_t noSwitches = flag::pagingEnabled;
    struct Row {
        const char* name;
        uint32_t flags;
        std::vector<Entry> entries;
        const char* pending;
        std::time_t now;
        // A whole minute in each row, even when `now` is inside one: from 10:15:30 the next minute
        // is 10:16:00 and an hour on is 11:15:00, not 11:15:30. From 10:15:00 exactly it is still
        // 10:16:00, because the current minute does not count. The search runs past midnight, so
        // Monday 23:50:10 finds an entry for Tuesday 0:05.
        std::time_t next;
    } rows[] = {
        {"nothing pending: a check an hour on", kBase, {{SchedKind::Range, Mon, 8, 0, 17, 0}}, "",
         at(Mon, 10, 15, 30), at(Mon, 11, 15)},
        {"paging off: the next minute discards the text", flag::pageAt, {}, "A", at(Mon, 10, 15, 30), at(Mon, 10, 16)},
        {"override: the next minute pages", kBase | flag::pageOverride, {}, "A", at(Mon, 10, 15, 30),
         at(Mon, 10, 16)},
        {"override at a minute's first second: the minute after", kBase | flag::pageOverride, {}, "A",
         at(Mon, 10, 15, 0), at(Mon, 10, 16)},
        {"override at a minute's last second", kBase | flag::pageOverride, {}, "A", at(Mon, 10, 15, 59),
         at(Mon, 10, 16)},
        {"a page-at entry later today", kBase, {{SchedKind::PageAt, Mon, 10, 40, 0, 0}}, "A", at(Mon, 10, 15, 30),
         at(Mon, 10, 40)},
        {"a page-at entry with page-at off does not matter", kBase & ~flag::pageAt,
         {{SchedKind::PageAt, Mon, 10, 40, 0, 0}}, "A", at(Mon, 10, 15, 30), at(Mon, 11, 15)},
        {"a clear entry matters whatever the switches", noSwitches, {{SchedKind::Clear, Mon, 10, 50, 0, 0}}, "A",
         at(Mon, 10, 15, 30), at(Mon, 10, 50)},
        {"inside a range: the next minute", kBase, {{SchedKind::Range, Mon, 8, 0, 17, 0}}, "A", at(Mon, 10, 15, 30),
         at(Mon, 10, 16)},
        {"a range ahead: its first minute", kBase, {{SchedKind::Range, Mon, 10, 30, 11, 0}}, "A",
         at(Mon, 10, 15, 30), at(Mon, 10, 30)},
        {"a range with the range schedule off does not matter", noSwitches | flag::pageAt,
         {{SchedKind::Range, Mon, 8, 0, 17, 0}}, "A", at(Mon, 10, 15, 30), at(Mon, 11, 15)},
        {"the first entry in time wins, not the first in the list", kBase,
         {{SchedKind::PageAt, Mon, 10, 55, 0, 0}, {SchedKind::Clear, Mon, 10, 20, 0, 0}}, "A", at(Mon, 10, 15, 30),
         at(Mon, 10, 20)},
        {"an entry beyond the hour: a check an hour on", kBase, {{SchedKind::PageAt, Mon, 12, 0, 0, 0}}, "A",
         at(Mon, 10, 15, 30), at(Mon, 11, 15)},
        {"another day's entry: not today", kBase, {{SchedKind::PageAt, Tue, 10, 40, 0, 0}}, "A",
         at(Mon, 10, 15, 30), at(Mon, 11, 15)},
        {"past midnight: the next day's entry", kBase, {{SchedKind::PageAt, Tue, 0, 5, 0, 0}}, "A",
         at(Mon, 23, 50, 10), at(Tue, 0, 5)},
    };
    for (const Row& row : rows) {
        auto state = freshState(row.flags, row.entries);
        // For an empty `pending` this adds nothing, and even a range that is running then gives no
        // reason to wake before the hour is up.
        append(*state, row.pending);
        EXPECT_EQ(nextScheduleCheck(*state, row.now), row.next) << row.name;
    }
}

// The scheduler must not hold the lock on the pending text while it waits for the paging program,
// and after delivery it may take away just the text it sent. Were it to empty the whole text,
// "second" would be lost without ever being paged.
TEST_F(SchedulerTest, TextAppendedWhileAPageIsOnItsWayStaysPending) {
    auto state = freshState(kBase | flag::pageOverride, {});
    append(*state, "first");

    // While the paging program holds the request, the end of another call appends its summary.
    std::promise<void> appended, callbackDone;
    std::jthread appender;
    bool appendedDuringSend = true;
    bool fired = false;
    paged.reset();
    paged.emplace(pagedPath, test::RecordingServer::Answer::Ok, [&] {
        // Also protects the promises: setting either of them a second time would throw.
        if (std::exchange(fired, true)) return;  // the page only, not later messages
        appender = std::jthread([&] {
            append(*state, "second");
            appended.set_value();
        });
        // The time limit turns a blocked append into a failed check. Waiting without one could
        // lock up the test, as the scheduler would wait for this server and the server for the
        // append.
        appendedDuringSend =
            appended.get_future().wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
        callbackDone.set_value();
    });

    PageScheduler scheduler(*state);
    tickAt(scheduler, at(Mon, 10, 16, 0));
    // Has to come before the join and the check below: `appender` and `appendedDuringSend` are
    // written on the server's side, and this promise is what makes them ready to read here.
    ASSERT_EQ(callbackDone.get_future().wait_for(std::chrono::milliseconds(test::kPatienceMs)),
              std::future_status::ready);
    appender.join();
    EXPECT_TRUE(appendedDuringSend) << "the end of a call waited for the paging program";
    EXPECT_EQ(std::string(textOf(state->pageText)), "second");
    EXPECT_EQ(pagesSince(0), (std::vector<Page>{{kPageModeNow, "Bob", "first"}}));
}

// With no paging program running, the failure is noted, the text waits, and the next minute's check
// (override on) sends it.
TEST_F(SchedulerTest, APageThatNoProgramTakesKeepsItsTextAndIsNotedAsFailed) {
    std::filesystem::remove("log.txt");
    auto state = freshState(kBase | flag::pageOverride | flag::logPages, {});
    PageScheduler scheduler(*state);
    paged.reset();  // no paging program
    // Nothing is pending yet, so this check sends nothing and leaves no note; the first failure
    // comes at 10:16.
    tickAt(scheduler, at(Mon, 10, 15, 40));
    append(*state, "A");
    tickAt(scheduler, at(Mon, 10, 16, 0));
    EXPECT_EQ(std::string(textOf(state->pageText)), "A");
    EXPECT_EQ(test::readFile("log.txt"), "12/11 10:16 Paging Bob failed, kept for the next page: A\n");

    paged.emplace(pagedPath);
    // Joins the text kept from the failed page, so the next minute sends one page with "AB" rather
    // than two.
    append(*state, "B");
    tickAt(scheduler, at(Mon, 10, 17, 0));
    EXPECT_EQ(pagesSince(0), (std::vector<Page>{{kPageModeNow, "Bob", "AB"}}));
    EXPECT_EQ(std::string(textOf(state->pageText)), "");
    EXPECT_EQ(test::readFile("log.txt"), "12/11 10:16 Paging Bob failed, kept for the next page: A\n"
                                         "12/11 10:17 Paging Bob with AB\n");
}

// A paging program that is away for a while: its pages fail minute after minute, and log.txt notes
// the first of that run only; a page delivered ends the run, and the next failure is noted again.
TEST_F(SchedulerTest, ARunOfFailedPagesIsNotedOnce) {
    std::filesystem::remove("log.txt");
    auto state = freshState(kBase | flag::pageOverride | flag::logPages, {});
    PageScheduler scheduler(*state);
    paged.reset();
    tickAt(scheduler, at(Mon, 10, 15, 40));
    append(*state, "A");
    // Four checks, four failed pages, yet the log below holds a single failure line for them,
    // stamped 10:16.
    for (int minute = 16; minute <= 19; ++minute) tickAt(scheduler, at(Mon, 10, minute, 0));
    EXPECT_EQ(std::string(textOf(state->pageText)), "A");
    // The program is back at 10:20 and takes the kept "A". That delivery ends the run of failures,
    // so the one at 10:21 is noted afresh and the one at 10:22 is not.
    paged.emplace(pagedPath);
    tickAt(scheduler, at(Mon, 10, 20, 0));
    paged.reset();
    append(*state, "B");
    tickAt(scheduler, at(Mon, 10, 21, 0));
    tickAt(scheduler, at(Mon, 10, 22, 0));
    EXPECT_EQ(test::readFile("log.txt"),
              "12/11 10:16 Paging Bob failed, kept for the next page: A\n"
              "12/11 10:20 Paging Bob with A\n"
              "12/11 10:21 Paging Bob failed, kept for the next page: B\n");
}

// Runs the real thread function instead of single ticks. The text and the pinned moment are set
// before the thread starts, so its first check already has a page to send.
TEST_F(SchedulerTest, ThreadChecksAtOnceAndStopsInTheMiddleOfItsWait) {
    auto state = freshState(kBase | flag::pageOverride, {});
    append(*state, "A");
    pinWallClockForTesting(at(Mon, 10, 16, 0));
    {
        // jthread passes its own stop token to the lambda, and its destructor requests the stop
        // and joins. A scheduler that slept through the request would hang the test at the closing
        // brace.
        std::jthread scheduler([&](std::stop_token stop) { schedulerThread(*state, stop); });
        ASSERT_TRUE(paged->waitForMessages(1));
    }  // stop requested and joined here, 20 s before the next check would be due
    // Checked after the join, when no other thread touches the state any more, so the pending text
    // can be read without the lock.
    EXPECT_EQ(pagesSince(0), (std::vector<Page>{{kPageModeNow, "Bob", "A"}}));
    EXPECT_EQ(std::string(textOf(state->pageText)), "");
}

}  // namespace
}  // namespace rv
