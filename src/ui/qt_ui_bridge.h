#pragma once
// The desktop side of the UI bridge.
//
// Threads: post(), startCallTimer() and stopCallTimer() are called on worker threads (mostly the
// modem thread). Each turns into a queued call to this object, which lives on the main thread, so
// the work happens there in the order it was asked for and the caller never waits. The
// end-of-call timer is a single-shot QTimer on the main thread; each start restarts it, and its
// expiry runs endCall. Worker threads must be joined before this object is destroyed; queued calls
// still pending then are dropped by Qt with it.

#include <QObject>
#include <QTimer>

#include "platform/ui_bridge.h"

namespace rv {

struct AppState;

class QtUiBridge : public QObject, public UiBridge {
    Q_OBJECT
public:
    explicit QtUiBridge(AppState& state, QObject* parent = nullptr);

    void post(int command) override;
    void startCallTimer(int milliseconds) override;
    void stopCallTimer() override;

    bool callTimerActive() const { return callTimer_.isActive(); }

signals:
    // A posted command, delivered on the main thread.
    void commandPosted(int command);

private:
    void callTimerExpired();

    AppState& state_;
    QTimer callTimer_;
};

}  // namespace rv
