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
// Nothing here waits for the bus. The first use connects to the session bus on a thread of its own
// (finding or starting a bus may take a while); requests made meanwhile wait in order and go out
// once it is connected. Every call is asynchronous, its answer arrives on the main thread, and a
// call the server does not answer within kReplyTimeoutMs counts as not shown. No bus, no server, or
// an error answer is no error for the user: the answer is id 0, and nothing is printed.

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

#include "ui/call_notifier.h"

class QThread;

namespace rv {

inline constexpr int kReplyTimeoutMs = 10000;

class DBusNotifications : public QObject, public NotificationBus {
    Q_OBJECT
public:
    explicit DBusNotifications(QObject* parent = nullptr);
    ~DBusNotifications() override;

    void notify(uint32_t replacesId, const CallNotice& notice, std::function<void(uint32_t id)> shown) override;

private:
    enum class Bus { unknown, connecting, capabilities, ready, absent };
    struct Request {
        uint32_t replacesId;
        CallNotice notice;
        std::function<void(uint32_t)> shown;
    };

    void startConnecting();
    void connected();
    void askCapabilities();
    void flush();
    void send(Request request);

private slots:
    // The server's ActionInvoked signal.
    void actionInvoked(uint id, const QString& actionKey);

private:

    Bus bus_ = Bus::unknown;
    bool bodyMarkup_ = true;  // until the server says otherwise, a body is escaped
    QThread* connector_ = nullptr;
    std::deque<Request> queue_;
};

}  // namespace rv
