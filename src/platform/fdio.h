#pragma once
// Descriptor helpers for every file of the program and its tools: the one place that retries a
// system call interrupted by a signal, the one owning descriptor that closes itself, and the one
// write-everything, bounded in time for non-blocking descriptors.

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
    // Closes now. False when the close reported an error: a file's late write error shows up here,
    // so a writer that must know its data reached the disk asks.
    bool close();

private:
    int fd_ = -1;
};

// Outcome of writeAll.
enum class WriteResult { Done, TimedOut, Failed };

inline constexpr int kNoTimeLimit = -1;

// Writes all of `data` to a descriptor, finishing short writes (a full pipe, a nearly full disk).
// A non-blocking descriptor is waited for at most `timeoutMs` in all (kNoTimeLimit: as long as it
// takes). Failed leaves the failing call's errno in place.
WriteResult writeAll(int fd, std::string_view data, int timeoutMs = kNoTimeLimit);

}  // namespace rv
