#pragma once
// The desktop side of the UI bridge.
//
// Threads: post(), startCallTimer() and stopCallTimer() are called on worker threads (mostly the
// modem thread). Each request goes into a queue of our own under `mutex_`; the first request into
// an empty queue also asks Qt to run drain() on the main thread, where this object lives. drain()
// takes the whole queue under the lock and carries the requests out in the order they were asked
// for, so the caller never waits and a timer start and stop cannot overtake each other. Only the
// wake-up travels through Qt's event queue, and it carries no data of ours. The end-of-call timer is
// a single-shot QTimer on the main thread; each start restarts it, and its expiry runs endCall and
// then emits callEnded.
// Worker threads must be joined before this object is destroyed; requests still queued then are
// dropped with it.

#include <QObject>
#include <QTimer>

#include <mutex>
#include <vector>

#include "platform/ui_bridge.h"

namespace rv {

struct AppState;

class QtUiBridge : public QObject, public UiBridge {
    Q_OBJECT
public:
    explicit QtUiBridge(AppState& state, QObject* parent = nullptr);

    void post(WorkerCommand command) override;
    void startCallTimer(int milliseconds) override;
    void stopCallTimer() override;

    bool callTimerActive() const { return callTimer_.isActive(); }

signals:
    // A posted command, delivered on the main thread.
    void commandPosted(rv::WorkerCommand command);
    // The end-of-call timer has run endCall: the next caller is a new call.
    void callEnded();

private:
    struct Request {
        enum class Kind { Command, StartTimer, StopTimer } kind;
        WorkerCommand command{};  // Command
        int milliseconds = 0;     // StartTimer
    };

    void enqueue(Request request);
    Q_INVOKABLE void drain();
    void callTimerExpired();

    AppState& state_;
    QTimer callTimer_;
    std::mutex mutex_;
    std::vector<Request> pending_;  // guarded by mutex_
};

}  // namespace rv
