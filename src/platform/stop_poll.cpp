#include "platform/stop_poll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/fdio.h"

namespace rv {

namespace {
// Without an eventfd (descriptors exhausted) the stop is looked at this often instead.
constexpr int kFallbackSliceMs = 100;
}  // namespace

void StopPoll::Signal::operator()() const noexcept {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

StopPoll::StopPoll(std::stop_token stop) : stop_(std::move(stop)) {
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ >= 0) callback_.emplace(stop_, Signal{eventFd_});
}

StopPoll::~StopPoll() {
    callback_.reset();  // no signal can arrive after this point
    if (eventFd_ >= 0) ::close(eventFd_);
}

StopPoll::Wake StopPoll::wait(int fd, short events, int timeoutMs) {
    pollfd watched{fd, events, 0};
    return waitAny(std::span(&watched, fd >= 0 ? 1 : 0), timeoutMs);
}

StopPoll::Wake StopPoll::waitAny(std::span<pollfd> watched, int timeoutMs) {
    const long long deadline = timeoutMs < 0 ? -1 : monotonicMs() + timeoutMs;
    // The single descriptor of wait() needs no allocation.
    pollfd few[2];
    std::vector<pollfd> many;
    if (watched.size() >= std::size(few)) many.resize(watched.size() + 1);
    const std::span<pollfd> fds = many.empty() ? std::span(few, watched.size() + 1) : std::span(many);
    for (bool first = true;; first = false) {
        if (stop_.stop_requested()) return Wake::Stopped;
        int slice = -1;
        if (deadline >= 0) {
            long long left = deadline - monotonicMs();
            if (left <= 0 && !first) return Wake::TimedOut;  // a zero wait still looks once
            slice = left > 0 ? static_cast<int>(left) : 0;
        }
        if (eventFd_ < 0 && (slice < 0 || slice > kFallbackSliceMs)) slice = kFallbackSliceMs;

        // The eventfd last, so that the watched descriptors keep their places; -1 is passed over.
        std::copy(watched.begin(), watched.end(), fds.begin());
        fds.back() = {eventFd_, POLLIN, 0};
        int n = retryEintr([&] { return ::poll(fds.data(), fds.size(), slice); });
        if (n < 0) return Wake::Failed;
        if (n == 0) continue;  // the deadline or the stop is looked at on the next turn
        if (eventFd_ >= 0 && fds.back().revents != 0) return Wake::Stopped;
        std::copy(fds.begin(), fds.end() - 1, watched.begin());
        return Wake::Ready;
    }
}

bool sleepUntilUnlessStopped(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace rv
