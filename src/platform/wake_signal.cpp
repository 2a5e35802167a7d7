#include "platform/wake_signal.h"

namespace rv {

void WakeSignal::raise() {
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    changed_.notify_all();
}

WakeSignal::Wake WakeSignal::waitUntil(std::optional<Clock::time_point> deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto raised = [this] { return raised_; };
    if (deadline) {
        changed_.wait_until(lock, stop, *deadline, raised);
    } else {
        changed_.wait(lock, stop, raised);
    }
    if (stop.stop_requested()) return Wake::Stopped;
    if (!raised_) return Wake::TimedOut;
    raised_ = false;
    return Wake::Raised;
}

}  // namespace rv
