#include "ui/calls_chart.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace rv {

CallsChart::CallsChart(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Calls per day"));
    setMinimumSize(320, 160);
}

void CallsChart::setCounts(std::vector<int> counts, const QDate& last) {
    counts_ = std::move(counts);
    last_ = last;
    const int total = std::accumulate(counts_.begin(), counts_.end(), 0);
    QString text = QStringLiteral("%1 calls in the last %2 days").arg(total).arg(counts_.size());
    const auto most = std::max_element(counts_.begin(), counts_.end());
    if (most != counts_.end() && *most > 0) {
        const QDate day = last_.addDays(-static_cast<qint64>(counts_.end() - most - 1));
        text +=
            QStringLiteral("; most on %1: %2").arg(day.toString(QStringLiteral("ddd d MMM"))).arg(*most);
    }
    setAccessibleDescription(text);
    setToolTip(text);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

void CallsChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (counts_.empty()) return;
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("000")) + 8, bottom = fm.height() + 8,
              top = fm.height();
    const QRect plot(left, top, width() - left - 8, height() - top - bottom);
    const int most = std::max(1, *std::max_element(counts_.begin(), counts_.end()));
    const int n = static_cast<int>(counts_.size());
    const double step = double(plot.width()) / n;

    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(0, plot.top() - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight,
               QString::number(most));
    p.drawText(QRect(0, plot.bottom() - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight,
               QStringLiteral("0"));
    const QColor bar = palette().color(QPalette::Highlight);
    for (int i = 0; i < n; ++i) {
        const QDate day = last_.addDays(i - n + 1);
        const int h = int(double(plot.height()) * counts_[static_cast<std::size_t>(i)] / most);
        const QRectF r(plot.left() + i * step + step * 0.15, plot.bottom() - h, step * 0.7, h);
        p.fillRect(r, day.dayOfWeek() >= 6 ? bar.lighter(140) : bar);
        if (day.dayOfWeek() == 1 || i == 0)  // each week's Monday, and the first day
            p.drawText(QRectF(plot.left() + i * step, plot.bottom() + 4, step * 7, fm.height()),
                       Qt::AlignLeft, day.toString(QStringLiteral("d MMM")));
    }
}

}  // namespace rv
