#include "ui/banner_widget.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "state/app_state.h"

namespace rv {

namespace {

// The font for a line `lineHeight` pixels high, ascent to descent. A font's pixel size is its em
// height, and its line is taller than that (about 1.16 times for the usual sans fonts), so the size
// is brought down by the font's own ratio.
QFont lineFont(const QFont& base, int lineHeight) {
    QFont font = base;
    font.setPixelSize(std::max(1, lineHeight));
    const qreal natural = QFontMetricsF(font).height();
    if (natural > lineHeight) font.setPixelSize(std::max(1, int(std::floor(lineHeight * lineHeight / natural))));
    return font;
}

PaintedLine paintLine(QPainter& painter, QSize size, const QFont& base, BannerLine line, const QString& text,
                      bool draw) {
    const CharBox box = bannerCharBox(line, size.width(), size.height(), characterCount(text));
    PaintedLine record{text, box, 0};
    if (box.width <= 0 || box.height <= 0) return record;  // a window too small for the line shows none of it

    int lineHeight = box.height;
    if (line == BannerLine::Middle) {
        // The fixed middle box would run into the other two lines in a low window.
        const int outer = bannerCharBox(BannerLine::Top, size.width(), size.height(), 1).height;
        lineHeight = std::min(lineHeight, size.height() - 2 * outer);
        if (lineHeight <= 0) return record;
    }
    const QFont font = lineFont(base, lineHeight);
    QFontMetricsF metrics(font);
    qreal average = metrics.averageCharWidth();
    if (average <= 0) average = metrics.horizontalAdvance(QLatin1Char('x'));
    if (average <= 0) return record;
    // A horizontal scale makes the font's average character 65 % of the box width.
    qreal scale = box.width * (kAverageCharShare / 1000.0) / average;
    // Capitals and digits are wider than the font's average character, so a line of them can come
    // out wider than the window; such a line is narrowed to the width rather than cut at both ends.
    const qreal advance = metrics.horizontalAdvance(text);
    if (advance * scale > size.width()) scale = size.width() / advance;
    record.paintedWidth = advance * scale;
    if (!draw) return record;

    const Qt::Alignment vertical = line == BannerLine::Top      ? Qt::AlignTop
                                   : line == BannerLine::Bottom ? Qt::AlignBottom
                                                                : Qt::AlignVCenter;
    painter.save();
    painter.setFont(font);
    painter.scale(scale, 1.0);
    const QRectF area(0, 0, size.width() / scale, size.height());
    painter.drawText(area, int(vertical | Qt::AlignHCenter | Qt::TextSingleLine | Qt::TextDontClip), text);
    painter.restore();
    return record;
}

}  // namespace

std::array<PaintedLine, 3> paintBanner(QPainter& painter, QSize size, const QFont& font, const QColor& ink,
                                       const BannerTexts& texts, unsigned lines) {
    painter.setPen(ink);
    return {
        paintLine(painter, size, font, BannerLine::Top, texts.top, lines & kTopLine),
        paintLine(painter, size, font, BannerLine::Bottom, texts.bottom, lines & kBottomLine),
        paintLine(painter, size, font, BannerLine::Middle, texts.middle, lines & kMiddleLine),
    };
}

BannerWidget::BannerWidget(const AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    setAccessibleName(QStringLiteral("Caller"));
}

void BannerWidget::setBlocked(bool blocked) {
    if (blocked == blocked_) return;
    blocked_ = blocked;
    update();
}

void BannerWidget::describe(const QString& top, const QString& bottom, const QString& middle) {
    QString text =
        top.trimmed() + QLatin1Char('\n') + bottom.trimmed() + QLatin1Char('\n') + middle.trimmed();
    if (blocked_) text += QStringLiteral("\nBlocked: hung up on");
    if (text == described_) return;
    described_ = text;
    setAccessibleName(QStringLiteral("Caller: ") + top.trimmed());
    setAccessibleDescription(text);
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent descriptionChanged(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descriptionChanged);
}

void BannerWidget::paintEvent(QPaintEvent*) {
    std::string name, info, time;
    {
        std::lock_guard lock(state_.textMutex);
        name = textOf(state_.displayName);
        info = textOf(state_.displayInfo);
        time = textOf(state_.displayTime);
    }

    const BannerTexts texts{bannerCallerString(name), bannerCallerString(info), bannerString(time)};
    describe(texts.top, texts.bottom, texts.middle);
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    lastPainted_ = paintBanner(painter, size(), font(), palette().color(QPalette::Text), texts);
    if (blocked_) {
        // A band across the top right corner, clear of the three lines' middles.
        const QString word = QStringLiteral("BLOCKED");
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(std::max(10, height() / 12));
        painter.setFont(bold);
        const QFontMetrics fm(bold);
        const QRect band(width() - fm.horizontalAdvance(word) - 24, 4, fm.horizontalAdvance(word) + 20,
                         fm.height() + 6);
        painter.fillRect(band, QColor(0xb0, 0x1c, 0x1c));
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, word);
    }
}

}  // namespace rv
