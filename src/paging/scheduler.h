#pragma once
// The page scheduler: decides, at the start of a minute, whether the pending page text goes to the
// paging program now, stays pending, or is thrown away.
//
// Every decision takes the time as an argument, so tests drive it through any day and minute
// without waiting. The thread body feeds it the wall clock at the minutes that can matter and
// sleeps in between (nextScheduleCheck).

#include <ctime>
#include <stop_token>

namespace rv {

struct AppState;

// The longest the thread sleeps between two checks, in minutes: a check at least once an hour keeps
// the previous check's minute recent, and a clock that was set meanwhile is seen within the hour.
inline constexpr int kSchedulerHorizonMinutes = 60;

// One page scheduler: the record it works on and what it keeps from one check to the next. The
// scheduler thread owns one; a test makes its own and drives it through any day and minute.
class PageScheduler {
public:
    explicit PageScheduler(AppState& state) : state_(state) {}

    // One check at calendar time `now`: when text is pending and the local minute, hour or weekday
    // differs from the previous check's, the text is discarded (paging disabled), paged at once
    // with kPageModeNow (override) or handed to the weekly schedule. There the day's entries are
    // walked in order and the first one that acts decides: a page-at entry of this minute pages
    // with kPageModeAtTime when page-at is on; a clear entry of this minute empties the text; a
    // range that holds this minute pages with kPageModeNow when the range schedule is on. No entry
    // acting leaves the text. The time is remembered in every case.
    //
    // Takes pageMutex for the check; a page lets go of it while the paging program has the text,
    // and text appended meanwhile stays pending for the next page. With page logging on, log.txt
    // notes each page sent, the first page of a run of failed ones, and each clearing. A delivered
    // page empties the text it sent; one that no paging program took leaves it for a later check.
    // `stop` abandons a delivery in progress.
    void tick(std::time_t now, std::stop_token stop = {});

private:
    AppState& state_;
    std::tm lastCheck_{};  // the local time of the previous check; all zero before the first
    bool failureNoted_ = false;  // the last page failed and log.txt says so; the next failures do not
};

// The calendar time of the next check worth making after `now`: the start of the first minute in
// which a check could act on the pending text. That is the next minute when paging is off (the
// text is discarded) or the override is on (it is paged); otherwise the first minute in which one
// of the day's entries acts: a page-at entry (page-at on), a clear entry, a minute inside a range
// (range schedule on). With no text pending, or no such minute within kSchedulerHorizonMinutes, it
// is the minute at the end of that horizon. Takes pageMutex.
std::time_t nextScheduleCheck(AppState& state, std::time_t now);

// The scheduler thread, with a PageScheduler of its own: a check at once, then one at each
// nextScheduleCheck, until `stop` is requested (which also cuts the wait short). state.pageWake (a
// new summary, a paging option changed) makes it plan its next check again; nothing else wakes it.
void schedulerThread(AppState& state, std::stop_token stop);

}  // namespace rv
