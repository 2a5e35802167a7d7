#include "ui/qt_ui_bridge.h"

#include "calls/call_handling.h"

namespace rv {

QtUiBridge::QtUiBridge(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    callTimer_.setSingleShot(true);
    connect(&callTimer_, &QTimer::timeout, this, &QtUiBridge::callTimerExpired);
}

void QtUiBridge::post(int command) {
    QMetaObject::invokeMethod(this, [this, command] { emit commandPosted(command); }, Qt::QueuedConnection);
}

void QtUiBridge::startCallTimer(int milliseconds) {
    QMetaObject::invokeMethod(this, [this, milliseconds] { callTimer_.start(milliseconds); },
                              Qt::QueuedConnection);
}

void QtUiBridge::stopCallTimer() {
    QMetaObject::invokeMethod(this, [this] { callTimer_.stop(); }, Qt::QueuedConnection);
}

void QtUiBridge::callTimerExpired() { endCall(state_); }

}  // namespace rv
