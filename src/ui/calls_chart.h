#pragma once
// Calls per day for the last weeks, as bars: a picture for those who would rather look than read.
// Painted with QPainter (Qt's chart module is not needed for a few bars). The counts are read out to
// accessibility tools as the widget's description.

#include <QDate>
#include <QWidget>

#include <vector>

namespace rv {

class CallsChart : public QWidget {
    Q_OBJECT
public:
    explicit CallsChart(QWidget* parent = nullptr);

    // `counts[i]` calls on the day `last` minus (counts.size() - 1 - i) days.
    void setCounts(std::vector<int> counts, const QDate& last);
    const std::vector<int>& counts() const { return counts_; }

    QSize sizeHint() const override { return {560, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> counts_;
    QDate last_;
};

}  // namespace rv
