#pragma once
// Descriptor helpers for the serial layer and the simulated modem: the one place that retries a
// system call interrupted by a signal, an owning descriptor that closes itself, and a bounded
// write-everything for non-blocking descriptors.

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace rv {

// Runs `call` until it does not fail with EINTR; returns its last result (errno left as it set it).
template <class Call>
auto retryEintr(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Owns one descriptor; closes it when destroyed or reset.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Outcome of writeAll.
enum class WriteResult { done, timedOut, failed };

// Writes all of `data` to a (possibly non-blocking) descriptor, waiting for room at most
// `timeoutMs` in all. `failed` leaves the failing call's errno in place.
WriteResult writeAll(int fd, std::string_view data, int timeoutMs);

}  // namespace rv
