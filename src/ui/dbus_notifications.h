#pragma once
// The freedesktop notification server, reached over the session bus with Qt's D-Bus module.
//
// Protocol (org.freedesktop.Notifications on /org/freedesktop/Notifications): Notify(app_name,
// replaces_id, app_icon, summary, body, actions, hints, expire_timeout) answers with the
// notification's id; passing that id back as replaces_id replaces the notification in place. The
// caller's picture goes as the "image-path" hint, an absolute path. Bodies may hold markup on servers
// that say so among their capabilities ("body-markup"), so the body's text is escaped for them. The
// one action offered is "default" (clicking the notification), which the server reports with the
// ActionInvoked signal.
//
// Nothing here waits for the server. The connection to the session bus is Qt's one for the whole
// program (on X11 Qt's own desktop integration has usually made it before the first call); the
// first notification uses it or makes it, which is the one time the main thread may wait for the bus
// itself, and only where one can be found (an address, the user's bus socket, an X display). Every
// call after that is asynchronous, its answer arrives on the main thread, and a call the server does
// not answer within kReplyTimeoutMs counts as not shown; requests made while the server's
// capabilities are asked for wait in order. No bus, no server, or an error answer is no error for the
// user: the answer is id 0, and nothing is printed.

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

#include "ui/call_notifier.h"

namespace rv {

inline constexpr int kReplyTimeoutMs = 10000;

class DBusNotifications : public QObject, public NotificationBus {
    Q_OBJECT
public:
    explicit DBusNotifications(QObject* parent = nullptr);

    void notify(uint32_t replacesId, const CallNotice& notice, std::function<void(uint32_t id)> shown) override;

private:
    enum class Bus { Unknown, Capabilities, Ready, Absent };
    struct Request {
        uint32_t replacesId;
        CallNotice notice;
        std::function<void(uint32_t)> shown;
    };

    void connect();
    void askCapabilities();
    void flush();
    void send(Request request);

private slots:
    // The server's ActionInvoked signal.
    void actionInvoked(uint id, const QString& actionKey);

private:
    Bus bus_ = Bus::Unknown;
    bool bodyMarkup_ = true;  // until the server says otherwise, a body is escaped
    std::deque<Request> queue_;
};

}  // namespace rv
