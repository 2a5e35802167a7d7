#pragma once
// Stands in for the modem thread on the far side of the request flags: holds a device file with an
// exclusive lock, lets go of it when portCloseRequest is raised (taking `releaseMs`, as closing a
// serial port does) and takes it again when modemInitRequest is raised, clearing each flag as the
// modem thread does. It records what it did.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "platform/stop_poll.h"

namespace rv::test {

class ModemStandIn {
public:
    ModemStandIn(AppState& state, std::string device, int releaseMs)
        : state_(state), device_(std::move(device)), releaseMs_(releaseMs) {
        take();
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~ModemStandIn() {
        thread_.request_stop();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (bounded) until `n` events have been recorded.
    bool waitForEvents(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= n; });
    }

private:
    void take() {
        if (device_.empty()) return;
        fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void record(const char* what) {
        {
            std::lock_guard lock(mutex_);
            events_.emplace_back(what);
        }
        changed_.notify_all();
    }
    void run(std::stop_token stop) {
        StopPoll poll(stop);
        while (poll.sleep(10)) {
            if (state_.flags.test(flag::portCloseRequest)) {
                if (!poll.sleep(releaseMs_)) return;
                if (fd_ >= 0) ::close(fd_);
                fd_ = -1;
                state_.flags.clear(flag::portCloseRequest);
                record("released");
            }
            if (state_.flags.test(flag::modemInitRequest)) {
                take();
                state_.flags.clear(flag::modemInitRequest);
                record(fd_ >= 0 ? "retaken" : "retake failed");
            }
        }
    }

    AppState& state_;
    std::string device_;
    int releaseMs_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::jthread thread_;
};

}  // namespace rv::test
