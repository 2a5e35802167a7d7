/*
 * Fits a saved window rectangle onto the screens present now. placeWindow() collects their free
 * areas and passes them to clampToScreens(), which works on plain rectangles and needs neither a
 * window nor a real screen. The first area in the list is the fallback, so its order matters.
 */
#include "ui/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "state/app_state.h"

namespace rv {

QRect clampToScreens(const QRect& saved, const QList<QRect>& screens) {
    if (screens.isEmpty()) return saved;
    QRect target = screens.front();
    long long best = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(saved);
        // 1LL makes the product long long before it can overflow an int.
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        // Only a larger overlap replaces the target, so a tie keeps the earlier screen and no
        // overlap keeps the first.
        if (area > best) {
            best = area;
            target = screen;
        }
    }
    // The size is cut first, so that the moves below can bring every edge inside. On a 1920 x 1080
    // screen at 0,0, a window 800 wide saved at x = 1800 has its right edge at 2599; moving that
    // to 1919 puts its left edge at 1120.
    QRect placed(saved.topLeft(), QSize(std::min(saved.width(), target.width()), std::min(saved.height(), target.height())));
    if (placed.right() > target.right()) placed.moveRight(target.right());
    if (placed.bottom() > target.bottom()) placed.moveBottom(target.bottom());
    if (placed.left() < target.left()) placed.moveLeft(target.left());
    if (placed.top() < target.top()) placed.moveTop(target.top());
    return placed;
}

QList<QRect> availableScreenAreas() {
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas << screen->availableGeometry();
    return areas;
}

void placeWindow(QWidget& window, const WindowPos& saved, QSize defaultSize) {
    if (saved.cx <= 0 || saved.cy <= 0) {
        window.resize(defaultSize);
        return;
    }
    const QRect area(saved.x, saved.y, saved.cx, saved.cy);
    const QRect placed = clampToScreens(area, availableScreenAreas());
    window.move(placed.topLeft());
    window.resize(placed.size());
}

}  // namespace rv
