/*
 * Turns the modem's state into words and a listening flag, shows them in a label, and draws an
 * icon marked with a red dot. statusViewOf takes its facts from the shared state and returns plain
 * values, which setStatus puts on screen; the flag alone decides the colour.
 */
#include "ui/status_line.h"

#include <QAccessible>
#include <QPainter>
#include <QPixmap>

#include <mutex>

#include "state/app_state.h"
#include "ui/banner_layout.h"

namespace rv {

StatusView statusViewOf(const AppState& state) {
    ModemStatus status;
    QString failure;
    {
        // Status and failure are copied under one lock so that they belong together; the texts are
        // made after it is released.
        std::lock_guard lock(state.textMutex);
        status = state.modemStatus;
        failure = displayString(textOf(state.modemFailure));
    }
    const QString device = QString::fromStdString(status.device);
    switch (status.state) {
    case ModemState::Starting:
        return {device.isEmpty() ? QStringLiteral("Setting the modem up...")
                                 : QStringLiteral("Setting the modem up on %1...").arg(device),
                false};
    case ModemState::Listening:
        return {QStringLiteral("Listening for calls on %1 (caller ID with %2)")
                    .arg(device, QString::fromStdString(status.command)),
                true};
    case ModemState::NotListening: return {QStringLiteral("Not listening. ") + failure, false};
    case ModemState::Waiting: return {QStringLiteral("Not listening yet. ") + failure, false};
    case ModemState::Lent:
        return {QStringLiteral(
                    "Not listening: the modem on %1 is lent to another program; Ringvane takes it back "
                    "when it is done")
                    .arg(device),
                false};
    case ModemState::Gone:
        return {QStringLiteral(
                    "Not listening: the modem on %1 has gone; Ringvane takes it again when it is back")
                    .arg(device),
                false};
    // Counts as listening though no modem is here, so the line isn't shown in red.
    case ModemState::NoModem:
        return {QStringLiteral("No modem here: the calls come from the copy that has one, over MQTT"),
                true};
    }
    return {};
}

QIcon notListeningIcon(const QIcon& icon) {
    QIcon out;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = icon.pixmap(size, size);
        // An icon with no picture still yields the dot, on a transparent ground.
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The dot sits in the lower right corner, its edge one pixel short of the border: at size
        // 16 the radius is 3.52 and the centre 11.48, so it reaches 15. The room is for half the
        // outline, which is 1 pixel wide at 16 and 2 at 32.
        const qreal r = size * 0.22;
        const QPointF centre(size - r - 1, size - r - 1);
        p.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        p.setBrush(QColor(0xd0, 0x1c, 0x1c));
        p.drawEllipse(centre, r, r);
        out.addPixmap(pixmap);
    }
    return out;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setAccessibleName(QStringLiteral("Modem status"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void StatusLine::setStatus(const StatusView& view) {
    listening_ = view.listening;
    setText(view.text);
    setToolTip(view.text);
    setAccessibleDescription(view.text);
    // Red words while calls go unheard.
    setStyleSheet(view.listening ? QString() : QStringLiteral("color: #b01c1c;"));
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace rv
