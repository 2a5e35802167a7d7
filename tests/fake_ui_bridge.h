#pragma once
// A UiBridge that records what the core asked of the desktop, and lets a test fire the end-of-call
// timer by hand instead of waiting 30 s.

#include <mutex>
#include <vector>

#include "platform/ui_bridge.h"

namespace rv::test {

class FakeUiBridge : public UiBridge {
public:
    void post(int command) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(command);
    }
    void startCallTimer(int milliseconds) override {
        std::lock_guard lock(mutex_);
        timerRunning_ = true;
        timerMs_ = milliseconds;
        ++timerStarts_;
    }
    void stopCallTimer() override {
        std::lock_guard lock(mutex_);
        timerRunning_ = false;
    }

    std::vector<int> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    void clearPosted() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }
    bool timerRunning() const {
        std::lock_guard lock(mutex_);
        return timerRunning_;
    }
    int timerMs() const {
        std::lock_guard lock(mutex_);
        return timerMs_;
    }
    int timerStarts() const {
        std::lock_guard lock(mutex_);
        return timerStarts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> posted_;
    bool timerRunning_ = false;
    int timerMs_ = 0;
    int timerStarts_ = 0;
};

}  // namespace rv::test
