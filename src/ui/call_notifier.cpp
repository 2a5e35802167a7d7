#include "ui/call_notifier.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <mutex>
#include <string>

#include "platform/asset_path.h"
#include "state/app_state.h"
#include "state/text.h"
#include "ui/banner_layout.h"

namespace rv {

namespace {

// What a notification says when the banner names nobody (it always names someone once a call is
// announced; this keeps a summary from being empty all the same).
constexpr const char* kNoCallerText = "Incoming call";

QString pictureFor(const std::string& callBmp) {
    if (callBmp.empty()) return {};
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(assetPath(kPictureFolder, callBmp))));
    if (!file.isFile()) return {};
    const QString path = file.absoluteFilePath();
    return QImageReader(path).canRead() ? path : QString();
}

}  // namespace

CallNotice callNoticeOf(const AppState& state) {
    std::string name, number, received, picture;
    {
        std::lock_guard lock(state.textMutex);
        name = textOf(state.displayName);
        number = textOf(state.callNumber);
        received = textOf(state.callName);
        picture = textOf(state.callBmp);
    }
    CallNotice notice;
    notice.summary = bannerCallerString(name).trimmed();
    if (notice.summary.isEmpty()) notice.summary = QString::fromLatin1(kNoCallerText);
    QStringList parts;
    for (const QString& part : {bannerCallerString(number).trimmed(), displayString(received).trimmed()})
        if (!part.isEmpty() && !parts.contains(part)) parts << part;
    notice.body = parts.join(QStringLiteral("  "));
    notice.imagePath = pictureFor(picture);
    return notice;
}

CallNotifier::CallNotifier(AppState& state, std::unique_ptr<NotificationBus> bus, QObject* parent)
    : QObject(parent), state_(state), bus_(std::move(bus)) {
    bus_->activated = [this](uint32_t id) {
        if (id != 0 && id == id_) emit activated();
    };
}

CallNotifier::~CallNotifier() = default;

void CallNotifier::callerUpdated() {
    if (!state_.flags.test(flag::notifyCalls)) return;
    CallNotice notice = callNoticeOf(state_);
    if (onItsWay_) {
        // Only the newest waits; one that says what is on its way already needs nothing.
        if (shown_ && *shown_ == notice) waiting_.reset();
        else waiting_ = std::move(notice);
        return;
    }
    if (shown_ && *shown_ == notice) return;
    send(notice);
}

void CallNotifier::callEnded() {
    ++call_;
    id_ = 0;
    shown_.reset();
    waiting_.reset();
}

void CallNotifier::send(const CallNotice& notice) {
    onItsWay_ = true;
    shown_ = notice;
    bus_->notify(id_, notice, [this, call = call_](uint32_t id) { answered(call, id); });
}

void CallNotifier::answered(uint64_t call, uint32_t id) {
    onItsWay_ = false;
    // The answer for a call that has ended since names a notification the next call must not replace.
    if (call == call_ && id != 0) id_ = id;
    if (waiting_) {
        CallNotice next = std::move(*waiting_);
        waiting_.reset();
        send(next);
    }
}

}  // namespace rv
