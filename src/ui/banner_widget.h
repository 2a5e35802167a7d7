#pragma once
// The main window's client area: the caller in three lines of large text. Accessibility tools read
// the three lines as the widget's name and description.
//
// Painting copies the three banner texts under state.textMutex and paints from the copies, so the
// modem thread is never held up by drawing and a text is never seen half-written.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>

#include "ui/banner_layout.h"

class QPainter;

namespace rv {

struct AppState;

// One line as it was last painted: the text, its character box, and the width it took on screen.
struct PaintedLine {
    QString text;
    CharBox box;
    qreal paintedWidth = 0;
};

// The three lines, in the order they are painted.
struct BannerTexts {
    QString top, bottom, middle;
};

// Which lines paintBanner draws, as bits: all of them in the window, one at a time where a test
// compares.
inline constexpr unsigned kTopLine = 1u;
inline constexpr unsigned kBottomLine = 2u;
inline constexpr unsigned kMiddleLine = 4u;
inline constexpr unsigned kAllLines = kTopLine | kBottomLine | kMiddleLine;

// Paints the chosen lines of the banner over a background already filled, in `ink`, each line's
// text filling its character box: the line's whole height (ascent and descent) is the box height,
// so descenders and accents stay inside it. The middle line keeps to the gap between the other two
// when the window is too low for its fixed box. Returns what each line was painted as (top, bottom,
// middle).
std::array<PaintedLine, 3> paintBanner(QPainter& painter, QSize size, const QFont& font, const QColor& ink,
                                       const BannerTexts& texts, unsigned lines = kAllLines);

class BannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit BannerWidget(const AppState& state, QWidget* parent = nullptr);

    // Top, bottom and middle line of the last paint.
    const std::array<PaintedLine, 3>& lastPainted() const { return lastPainted_; }

    // Marks the caller shown as blocked (hung up on): a red band with the word, and in the words
    // accessibility tools read.
    void setBlocked(bool blocked);
    bool blocked() const { return blocked_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The three lines (and the mark) as accessibility tools read them: the name, the number or
    // received name, the time.
    void describe(const QString& top, const QString& bottom, const QString& middle);

    const AppState& state_;
    std::array<PaintedLine, 3> lastPainted_;
    bool blocked_ = false;
    QString described_;
};

}  // namespace rv
