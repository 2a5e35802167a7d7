#pragma once
// StopPoll: waits on a descriptor or a time that a std::stop_token can cut short.
//
// A thread that blocks on a socket must still end promptly when asked to. StopPoll owns an eventfd
// that a stop_callback signals; every wait polls that eventfd beside the descriptor, so a stop
// request wakes the thread at once instead of at its next time-out. Waits are measured on the
// monotonic clock and survive EINTR.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

namespace rv {

// Sleeps until `deadline` (steady clock), or less when the stop is requested. False when stopped.
bool sleepUntilUnlessStopped(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

// Sleeps `ms`, or less when the stop is requested. False when stopped.
inline bool sleepUnlessStopped(std::stop_token stop, int ms) {
    return sleepUntilUnlessStopped(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                                   std::move(stop));
}

class StopPoll {
public:
    enum class Wake { Ready, TimedOut, Stopped, Failed };

    explicit StopPoll(std::stop_token stop);
    ~StopPoll();
    StopPoll(const StopPoll&) = delete;
    StopPoll& operator=(const StopPoll&) = delete;

    // Waits until `fd` reports one of `events` (any poll result counts, also a hang-up), the stop is
    // requested, or `timeoutMs` has passed (negative: no limit). `fd` -1 waits for time or stop only.
    Wake wait(int fd, short events, int timeoutMs);

    // Waits like wait() on every descriptor of `watched` (entries with fd -1 are passed over); Ready
    // when one reported, with the revents of all filled in.
    Wake waitAny(std::span<pollfd> watched, int timeoutMs);

    // Sleeps `ms`; false when the stop was requested before or during the sleep.
    bool sleep(int ms) { return wait(-1, 0, ms) != Wake::Stopped; }

    bool stopRequested() const { return stop_.stop_requested(); }

private:
    struct Signal {
        int fd;
        void operator()() const noexcept;
    };

    std::stop_token stop_;
    int eventFd_ = -1;
    std::optional<std::stop_callback<Signal>> callback_;
};

}  // namespace rv
