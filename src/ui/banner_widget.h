#pragma once
// The main window's client area: the caller in three lines of large text.
//
// Painting copies the three banner texts under state.textMutex and paints from the copies, so the
// modem thread is never held up by drawing and a text is never seen half-written.

#include <QString>
#include <QWidget>

#include <array>

#include "ui/banner_layout.h"

namespace rv {

struct AppState;

// One line as it was last painted: the text, its character box, and the width it took on screen.
struct PaintedLine {
    QString text;
    CharBox box;
    qreal paintedWidth = 0;
};

class BannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit BannerWidget(const AppState& state, QWidget* parent = nullptr);

    // Top, bottom and middle line of the last paint.
    const std::array<PaintedLine, 3>& lastPainted() const { return lastPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLine(class QPainter& painter, BannerLine line, const QString& text, PaintedLine& record);

    const AppState& state_;
    std::array<PaintedLine, 3> lastPainted_;
};

}  // namespace rv
