// The page scheduler thread.
//
// Design
//   Consumes: pageText, appended by the main thread at the end of each call (appendPageText); the
//   weekly schedule and pageWho, fixed before this thread starts; the paging option bits of flags.
//   Produces: page requests to the paging program (paging/page_request.h), page notes in log.txt,
//   and the emptying of pageText. A page that no paging program took (none runs, or it hangs) keeps
//   its text, which the next check that the schedule allows sends again, and its note in log.txt
//   says that it failed: once for a run of failed pages, so that a schedule that pages every minute
//   with no paging program running does not bury the calls in notes.
//   Threads and locks: this thread alone runs the checks; the time of the previous check and
//   whether a failed page is noted are its own (PageScheduler), not part of the shared record.
//   pageMutex is held over each check, but not over a delivery (up to three attempts of at most
//   10 s each): the page takes a copy of the text, lets go of the lock while the paging program has
//   it, and afterwards removes just the part it sent. Appends only ever add to the end and only this
//   thread empties the text, so what was appended while the page was on its way stays pending for
//   the next page, and the end of a call is never held up by a slow paging program. The flag bits
//   are read atomically without the lock.
//   When: one check as soon as the thread starts, then one at the start of each minute that can
//   matter (nextScheduleCheck): the next minute while text is pending and paging is off or the
//   override on, else the next minute in which a schedule entry acts, and at least one an hour. In
//   between the thread sleeps on state.pageWake, which a new summary (appendPageText) and a change
//   of a paging option raise; it then plans again. The stop ends the sleep at once. A check acts
//   only on the first run in a new minute, so a page-at or clear entry acts at most once, text that
//   arrives within a minute waits for the next one, and a minute that no run falls into is skipped.

#include "paging/scheduler.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "state/app_state.h"
#include "log/log.h"
#include "paging/page_request.h"
#include "platform/clock.h"
#include "platform/outside_text.h"
#include "platform/rundir.h"
#include "platform/stop_poll.h"
#include "platform/wake_signal.h"

namespace rv {

namespace {

using PageLock = std::unique_lock<std::mutex>;

bool minuteChanged(const std::tm& now, const std::tm& last) {
    return now.tm_hour != last.tm_hour || now.tm_min != last.tm_min || now.tm_wday != last.tm_wday;
}

void clearPages(AppState& state) {
    state.pageText[0] = '\0';
    if (state.flags.test(flag::logPages)) appendToLog(logStamp() + " Clearing all pages\n");
}

void page(AppState& state, PageLock& held, int32_t mode, bool& failureNoted, std::stop_token stop) {
    const std::string text(textOf(state.pageText));
    const std::string who(textOf(state.pageWho));
    held.unlock();
    PageDelivery delivery;
    delivery.stop = std::move(stop);
    const PageOutcome outcome = sendPageRequest(who, text, mode, delivery);
    if (outcome == PageOutcome::ForeignPeer) {
        appendToErrorLog("The paging socket " + runPath(kPagingSocketName) +
                         " belongs to another user: no page is sent to it\n");
    }
    const bool delivered = outcome == PageOutcome::Delivered;
    // A run of failures (no paging program for hours, a check every minute) is noted once, at its
    // first page; the next page delivered ends it.
    const bool noted = !delivered && failureNoted;
    failureNoted = !delivered;
    if (state.flags.test(flag::logPages) && !noted) {
        const std::string note = delivered ? " with " : " failed, kept for the next page: ";
        // The pager gets the bytes as they are; log.txt holds them as text by the one text rule.
        appendToLog(logStamp() + " Paging " + textFromOutside(who) + note + textFromOutside(text) + "\n");
    }
    held.lock();
    // A page that no paging program took keeps its text for the next time the schedule allows; a
    // delivered one removes just what it sent, and what arrived meanwhile stays.
    if (!delivered) return;
    std::string rest(textOf(state.pageText).substr(std::min(text.size(), textOf(state.pageText).size())));
    setText(state.pageText, rest);
}

// True when the current minute lies in the range [start, end] of `e`; a range that ends before it
// starts (one across midnight) never does.
bool insideRange(const SchedEntry& e, const std::tm& now) {
    int length = (e.endHour - e.hour) * 60 + e.endMinute - e.minute;
    if (length < 0) return false;
    int since = (now.tm_hour - e.hour) * 60 + now.tm_min - e.minute;
    return since >= 0 && since <= length;
}

// True when some entry of the local minute `t` would act on pending text (checkSchedule).
bool entryActsAt(const AppState& state, const std::tm& t, bool pageAtOn, bool rangesOn) {
    if (t.tm_wday < 0 || t.tm_wday >= kDaysPerWeek) return false;
    const DaySchedule& day = state.schedule[t.tm_wday];
    for (int i = 0; i < day.count && i < kMaxDayEntries; ++i) {
        const SchedEntry& e = day.entries[i];
        const auto kind = static_cast<SchedKind>(e.kind);
        const bool thisMinute = e.hour == t.tm_hour && e.minute == t.tm_min;
        if (thisMinute && ((kind == SchedKind::PageAt && pageAtOn) || kind == SchedKind::Clear)) return true;
        if (kind == SchedKind::Range && rangesOn && insideRange(e, t)) return true;
    }
    return false;
}

// The weekly schedule's decision for pending text at the local time `now` (PageScheduler::tick).
void checkSchedule(AppState& state, PageLock& held, const std::tm& now, bool& failureNoted,
                   std::stop_token stop) {
    if (now.tm_wday < 0 || now.tm_wday >= kDaysPerWeek) return;
    const DaySchedule& today = state.schedule[now.tm_wday];
    const bool pageAtOn = state.flags.test(flag::pageAt);
    const bool rangesOn = state.flags.test(flag::pageSchedule);

    for (int i = 0; i < today.count && i < kMaxDayEntries; ++i) {
        const SchedEntry& e = today.entries[i];
        const auto kind = static_cast<SchedKind>(e.kind);
        if (e.hour == now.tm_hour && e.minute == now.tm_min) {
            if (kind == SchedKind::PageAt && pageAtOn) {
                page(state, held, kPageModeAtTime, failureNoted, std::move(stop));
                return;
            }
            if (kind == SchedKind::Clear) {  // whatever the page-at and range switches say
                clearPages(state);
                return;
            }
        }
        if (kind == SchedKind::Range && rangesOn && insideRange(e, now)) {
            page(state, held, kPageModeNow, failureNoted, std::move(stop));
            return;
        }
    }
}

// After waking at a minute's start the thread waits this much longer, so that the clock the check
// reads (whole seconds, possibly a coarse one) is surely in the new minute.
constexpr long long kCheckMarginMs = 20;

// Sleeps until the next check is due; false when stopped first.
bool sleepUntilNextCheck(AppState& state, std::stop_token stop) {
    for (;;) {
        const std::time_t due = nextScheduleCheck(state, wallClockNow());
        const long long leftMs = std::max(0LL, static_cast<long long>(due) * 1000 - wallClockNowMs()) + kCheckMarginMs;
        const auto deadline = WakeSignal::Clock::now() + std::chrono::milliseconds(leftMs);
        switch (state.pageWake.waitUntil(deadline, stop)) {
        case WakeSignal::Wake::Stopped: return false;
        case WakeSignal::Wake::Raised: continue;  // a new summary or option: plan again
        case WakeSignal::Wake::TimedOut:
            if (wallClockNow() >= due) return true;
            continue;  // the clock was set back meanwhile
        }
    }
}

}  // namespace

void PageScheduler::tick(std::time_t now, std::stop_token stop) {
    const std::tm local = localTimeOf(now);
    {
        PageLock held(state_.pageMutex);
        if (state_.pageText[0] != '\0' && minuteChanged(local, lastCheck_)) {
            if (!state_.flags.test(flag::pagingEnabled)) {
                state_.pageText[0] = '\0';  // discarded: not paged, not logged
            } else if (state_.flags.test(flag::pageOverride)) {
                page(state_, held, kPageModeNow, failureNoted_, std::move(stop));
            } else {
                checkSchedule(state_, held, local, failureNoted_, std::move(stop));
            }
        }
    }
    lastCheck_ = local;
}

std::time_t nextScheduleCheck(AppState& state, std::time_t now) {
    std::tm local = localTimeOf(now);  // takes the time zone afresh, once for the whole plan
    // The start of the next minute; a leap second's tm_sec of 60 counts as the last of its minute.
    const std::time_t first = now + (60 - std::min(local.tm_sec, 59));
    const std::time_t horizon = first + (kSchedulerHorizonMinutes - 1) * 60;
    {
        std::lock_guard lock(state.pageMutex);
        if (state.pageText[0] == '\0') return horizon;
    }
    if (!state.flags.test(flag::pagingEnabled) || state.flags.test(flag::pageOverride)) return first;
    const bool pageAtOn = state.flags.test(flag::pageAt);
    const bool rangesOn = state.flags.test(flag::pageSchedule);
    for (std::time_t t = first; t < horizon; t += 60) {
        localtime_r(&t, &local);
        if (entryActsAt(state, local, pageAtOn, rangesOn)) return t;
    }
    return horizon;
}

void schedulerThread(AppState& state, std::stop_token stop) {
    PageScheduler scheduler(state);
    do {
        scheduler.tick(wallClockNow(), stop);
    } while (sleepUntilNextCheck(state, stop));
}

}  // namespace rv
