#pragma once
// The page scheduler: decides, once a minute, whether the pending page text goes to the paging
// program now, stays pending, or is thrown away.
//
// Every decision takes the time as an argument, so tests drive it through any day and minute
// without waiting. The thread body only feeds it the wall clock every 20 s.

#include <ctime>
#include <mutex>
#include <stop_token>

namespace rv {

struct AppState;

inline constexpr int kSchedulerPeriodMs = 20000;

// One check at calendar time `now`: when text is pending and the local minute, hour or weekday
// differs from the previous check's, the text is discarded (paging disabled), paged at once
// (override) or handed to checkSchedule. The time is remembered in every case. Takes pageMutex for
// the check; a page lets go of it while the paging program has the text, and text appended
// meanwhile stays pending for the next page. `stop` abandons a delivery in progress.
void schedulerTick(AppState& state, std::time_t now, std::stop_token stop = {});

// The remaining functions expect `held` to hold state.pageMutex and state.nowTime to be set. A page
// unlocks `held` for the delivery and locks it again before it returns.
using PageLock = std::unique_lock<std::mutex>;

// Walks today's entries in order; the first one that acts decides: a page-at entry of this minute
// pages (mode 0) when page-at is on; a clear entry of this minute empties the text; a range that
// holds this minute pages (mode 3) when the range schedule is on. No entry acting leaves the text.
void checkSchedule(AppState& state, PageLock& held, std::stop_token stop = {});

// Send pageText to pageWho with mode 0 (pageAtTime) or 3 (pageImmediately) and, when page logging
// is on, note in log.txt that it was sent or that it failed. A delivered page empties the text it
// sent; one that no paging program took leaves pageText as it is, for a later check.
void pageAtTime(AppState& state, PageLock& held, std::stop_token stop = {});
void pageImmediately(AppState& state, PageLock& held, std::stop_token stop = {});

// The scheduler thread: a check at once, then one every 20 s, until `stop` is requested (which
// also cuts the wait short).
void schedulerThread(AppState& state, std::stop_token stop);

}  // namespace rv
