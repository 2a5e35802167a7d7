#pragma once
// WakeSignal: how one waiting thread is told that there is work for it.
//
// A thread that has nothing to do until something happens (bytes from the modem, a request raised
// by another thread, a new page summary) waits on a WakeSignal instead of looking every few
// milliseconds, so an idle program does not wake at all. Any thread may raise() it; the one waiter
// takes the raise when its wait returns. Raises are not counted: several before a wait make one
// wake-up, and the waiter then looks at everything that may have changed. A raise that comes while
// nobody waits is kept for the next wait, so none is lost between a look and the wait after it.
//
// Every wait also ends at a deadline (the waiter's next timed duty) and at once when its stop token
// is asked to stop. Deadlines are on the steady clock.
//
// Threads and locks: `mutex_` guards `raised_` only; it is held for the few instructions of a raise
// or of the check before sleeping, never while the waiter works.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace rv {

class WakeSignal {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wake { Raised, TimedOut, Stopped };

    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread: wakes the waiter, or the next wait when nobody waits now.
    void raise();

    // Waits until raised (the raise is taken), until `deadline` (none: no limit), or until `stop` is
    // requested. A raise already pending returns at once; a stop wins over a raise.
    Wake waitUntil(std::optional<Clock::time_point> deadline, std::stop_token stop);

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool raised_ = false;  // guarded by mutex_
};

}  // namespace rv
