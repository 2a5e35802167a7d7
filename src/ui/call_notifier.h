#pragma once
// A desktop notification for every announced caller: what it says, and one notification per call.
//
// The main window tells the notifier of each caller update (the posted CallerUpdate) and of the
// end of each call (the end-of-call timer, through QtUiBridge::callEnded). The first update of a call
// shows a new notification; later updates of the same call replace it (the server's id is passed as
// replaces_id), and an update that changes nothing sends nothing. After the end of a call the next
// update starts a new notification.
//
// Threads: everything here runs on the main thread. The texts are copied under state.textMutex. The
// bus answers later, on the main thread: while one request is on its way, a newer update waits (only
// the newest is kept) and goes out with the id the answer brings, so a quick second update never
// makes a second notification. A server that is missing or fails answers with id 0; nothing is shown
// to the user and the next update simply tries again.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rv {

struct AppState;

// What a notification says.
struct CallNotice {
    QString summary;    // the caller, as the banner's top line names it
    QString body;       // the number and the received name
    QString imagePath;  // the caller's picture as an absolute path; empty when there is none

    bool operator==(const CallNotice&) const = default;
};

// The notice for the caller the call texts describe now. The picture is named only when its file
// exists and reads as an image.
CallNotice callNoticeOf(const AppState& state);

// The seam to the notification server (ui/dbus_notifications.h is the real one).
class NotificationBus {
public:
    virtual ~NotificationBus() = default;
    // Shows `notice`, replacing the notification `replacesId` when it is not 0. Returns at once;
    // `shown` runs later on the main thread with the server's id, or 0 when nothing was shown. It
    // never runs once the bus is destroyed.
    virtual void notify(uint32_t replacesId, const CallNotice& notice, std::function<void(uint32_t id)> shown) = 0;
    // Runs with a notification's id when the user clicks it (its default action).
    std::function<void(uint32_t id)> activated;
};

class CallNotifier : public QObject {
    Q_OBJECT
public:
    CallNotifier(AppState& state, std::unique_ptr<NotificationBus> bus, QObject* parent = nullptr);
    ~CallNotifier() override;

    // The call's texts changed (CallerUpdate). Nothing when notifications are switched off.
    void callerUpdated();
    // The call ended: the next update is a new call with a notification of its own.
    void callEnded();

    // The server's id of this call's notification; 0 before the server answered.
    uint32_t notificationId() const { return id_; }

signals:
    // The user clicked this call's notification.
    void activated();

private:
    void send(const CallNotice& notice);
    void answered(uint64_t call, uint32_t id);

    AppState& state_;
    std::unique_ptr<NotificationBus> bus_;
    uint64_t call_ = 0;                  // counts the calls; an answer for an ended call is dropped
    uint32_t id_ = 0;                    // this call's notification
    std::optional<CallNotice> shown_;    // what this call's notification says (or was asked to)
    bool onItsWay_ = false;              // a request waits for its answer
    std::optional<CallNotice> waiting_;  // the newest update while one is on its way
};

}  // namespace rv
