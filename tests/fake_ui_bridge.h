#pragma once
// A UiBridge that records what the core asked of the desktop, and lets a test fire the end-of-call
// timer by hand instead of waiting 30 s.

#include <mutex>
#include <ostream>
#include <vector>

#include "platform/ui_bridge.h"

namespace rv {

// A posted command by its name, in the failure messages of the tests.
inline std::ostream& operator<<(std::ostream& os, WorkerCommand command) {
    switch (command) {
    case WorkerCommand::ShowCallerPicture: return os << "ShowCallerPicture";
    case WorkerCommand::ModemInitFailed: return os << "ModemInitFailed";
    case WorkerCommand::ModemBusy: return os << "ModemBusy";
    case WorkerCommand::CallerUpdate: return os << "CallerUpdate";
    case WorkerCommand::BringToFront: return os << "BringToFront";
    case WorkerCommand::ModemStatus: return os << "ModemStatus";
    }
    return os << "WorkerCommand " << static_cast<int>(command);
}

}  // namespace rv

namespace rv::test {

class FakeUiBridge : public UiBridge {
public:
    void post(WorkerCommand command) override {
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

    std::vector<WorkerCommand> posted() const {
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
    std::vector<WorkerCommand> posted_;
    bool timerRunning_ = false;
    int timerMs_ = 0;
    int timerStarts_ = 0;
};

}  // namespace rv::test
