#include "ui/dbus_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QTimer>

namespace rv {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Ringvane");
const QString kAppIcon = QStringLiteral("ringvane");        // the installed icon's name
const QString kDesktopEntry = QStringLiteral("ringvane");   // ringvane.desktop
const QString kDefaultAction = QStringLiteral("default");
const QString kDefaultActionText = QStringLiteral("Show Ringvane");
constexpr uchar kUrgencyNormal = 1;
constexpr int kServerDefaultTimeout = -1;

// Where libdbus looks for the session bus: the address in the environment, the user's bus socket in
// XDG_RUNTIME_DIR, or a bus it starts for the X display. With none of them there is no bus to find,
// and Qt's D-Bus machinery (a thread of its own) is not started at all.
bool sessionBusMayExist() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

// Runs `done` on the main thread when the call has its answer, or has failed or timed out.
template <class Done>
void whenAnswered(QObject* owner, const QDBusMessage& message, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kReplyTimeoutMs), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done] {
        done(*watcher);
        watcher->deleteLater();
    });
}

}  // namespace

DBusNotifications::DBusNotifications(QObject* parent) : QObject(parent) {}

void DBusNotifications::notify(uint32_t replacesId, const CallNotice& notice, std::function<void(uint32_t)> shown) {
    queue_.push_back({replacesId, notice, std::move(shown)});
    if (bus_ == Bus::Unknown) connect();
    // Answers always come later, never inside this call.
    if (bus_ == Bus::Ready || bus_ == Bus::Absent)
        QTimer::singleShot(0, this, &DBusNotifications::flush);
}

void DBusNotifications::connect() {
    if (!sessionBusMayExist()) {
        bus_ = Bus::Absent;
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        bus_ = Bus::Absent;
        return;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    askCapabilities();
}

// Whether the server takes markup in bodies; until it answers, requests wait.
void DBusNotifications::askCapabilities() {
    bus_ = Bus::Capabilities;
    whenAnswered(this, call(QStringLiteral("GetCapabilities")), [this](const QDBusPendingCall& answer) {
        QDBusPendingReply<QStringList> reply = answer;
        bodyMarkup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        bus_ = Bus::Ready;
        flush();
    });
}

void DBusNotifications::flush() {
    while (!queue_.empty() && (bus_ == Bus::Ready || bus_ == Bus::Absent)) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        if (bus_ == Bus::Absent) request.shown(0);
        else send(std::move(request));
    }
}

void DBusNotifications::send(Request request) {
    const CallNotice& n = request.notice;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal));
    if (!n.imagePath.isEmpty()) hints.insert(QStringLiteral("image-path"), n.imagePath);
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << kAppName << uint(request.replacesId) << kAppIcon << n.summary
            << (bodyMarkup_ ? n.body.toHtmlEscaped() : n.body) << QStringList{kDefaultAction, kDefaultActionText}
            << hints << kServerDefaultTimeout;
    whenAnswered(this, message, [shown = std::move(request.shown)](const QDBusPendingCall& answer) {
        QDBusPendingReply<uint> reply = answer;
        shown(reply.isError() ? 0 : reply.value());
    });
}

void DBusNotifications::actionInvoked(uint id, const QString& actionKey) {
    if (actionKey == kDefaultAction && activated) activated(id);
}

}  // namespace rv
