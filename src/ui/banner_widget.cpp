#include "ui/banner_widget.h"

#include <QFontMetricsF>
#include <QPainter>

#include <mutex>
#include <string>

#include "state/app_state.h"

namespace rv {

BannerWidget::BannerWidget(const AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void BannerWidget::paintEvent(QPaintEvent*) {
    std::string name, info, time;
    {
        std::lock_guard lock(state_.textMutex);
        name = textOf(state_.displayName);
        info = textOf(state_.displayInfo);
        time = textOf(state_.displayTime);
    }

    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    paintLine(painter, BannerLine::Top, bannerString(name), lastPainted_[0]);
    paintLine(painter, BannerLine::Bottom, bannerString(info), lastPainted_[1]);
    paintLine(painter, BannerLine::Middle, bannerString(time), lastPainted_[2]);
}

// The system's character box has no Qt equivalent: the font's pixel size gives the box height, and
// a horizontal scale makes the font's average character 65 % of the box width.
void BannerWidget::paintLine(QPainter& painter, BannerLine line, const QString& text,
                             PaintedLine& record) {
    const CharBox box = bannerCharBox(line, width(), height(), characterCount(text));
    record = {text, box};
    if (box.width <= 0 || box.height <= 0) return;  // a window too small for the line shows none of it

    QFont font = this->font();
    font.setPixelSize(box.height);
    QFontMetricsF metrics(font);
    qreal average = metrics.averageCharWidth();
    if (average <= 0) average = metrics.horizontalAdvance(QLatin1Char('x'));
    if (average <= 0) return;
    qreal scale = box.width * (kAverageCharShare / 1000.0) / average;
    // Capitals and digits are wider than the font's average character, so a line of them can come
    // out wider than the window; such a line is narrowed to the width rather than cut at both ends.
    const qreal advance = metrics.horizontalAdvance(text);
    if (advance * scale > width()) scale = width() / advance;
    record.paintedWidth = advance * scale;

    Qt::Alignment vertical = line == BannerLine::Top      ? Qt::AlignTop
                             : line == BannerLine::Bottom ? Qt::AlignBottom
                                                          : Qt::AlignVCenter;
    painter.save();
    painter.setFont(font);
    painter.scale(scale, 1.0);
    const QRectF area(0, 0, width() / scale, height());
    // The cell behind the characters takes the background colour, as the old overpaint mix did.
    QRectF cell = painter.boundingRect(area, int(vertical | Qt::AlignHCenter | Qt::TextSingleLine), text);
    painter.fillRect(cell, palette().color(QPalette::Base));
    painter.drawText(area, int(vertical | Qt::AlignHCenter | Qt::TextSingleLine | Qt::TextDontClip), text);
    painter.restore();
}

}  // namespace rv
