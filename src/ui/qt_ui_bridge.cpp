/*
 * Passes what the worker threads ask for to the main thread in batches. post, startCallTimer and
 * stopCallTimer each only wrap their arguments in a Request for enqueue; drain then emits the
 * commands and drives the timer.
 */
#include "ui/qt_ui_bridge.h"

#include "calls/call_handling.h"

namespace rv {

QtUiBridge::QtUiBridge(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    callTimer_.setSingleShot(true);
    connect(&callTimer_, &QTimer::timeout, this, &QtUiBridge::callTimerExpired);
}

void QtUiBridge::post(WorkerCommand command) {
    enqueue({.kind = Request::Kind::Command, .command = command});
}

void QtUiBridge::startCallTimer(int milliseconds) {
    enqueue({.kind = Request::Kind::StartTimer, .milliseconds = milliseconds});
}

void QtUiBridge::stopCallTimer() {
    enqueue({.kind = Request::Kind::StopTimer});
}

void QtUiBridge::enqueue(Request request) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Must be read before the push, under the same lock: drain empties the queue under it, so
        // the next request sees it empty and wakes the main thread again.
        wake = pending_.empty();
        pending_.push_back(request);
    }
    // A drain already asked for takes this request too.
    if (wake) QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void QtUiBridge::drain() {
    std::vector<Request> batch;
    {
        std::lock_guard lock(mutex_);
        // The lock is gone before the batch runs, so a slot of commandPosted may itself call post.
        batch.swap(pending_);
    }
    for (const Request& r : batch) {
        switch (r.kind) {
        case Request::Kind::Command: emit commandPosted(r.command); break;
        case Request::Kind::StartTimer: callTimer_.start(r.milliseconds); break;
        case Request::Kind::StopTimer: callTimer_.stop(); break;
        }
    }
}

void QtUiBridge::callTimerExpired() {
    endCall(state_);
    emit callEnded();
}

}  // namespace rv
