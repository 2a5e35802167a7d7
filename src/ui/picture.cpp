/*
 * Decodes a picture file and paints it in a tool window that records its own place in
 * AppState::viewPos as it is moved or resized. The window holds only a reference to the image, so
 * a repaint draws whatever the owner's image holds at that moment.
 */
#include "ui/picture.h"

#include <QCloseEvent>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "platform/asset_path.h"
#include "ui/window_place.h"
#include "state/app_state.h"

namespace rv {

namespace {
inline constexpr int kDefaultWidth = 320;
inline constexpr int kDefaultHeight = 240;
}  // namespace

QImage loadPictureFile(std::string_view name) {
    const std::string path = assetPath(kPictureFolder, name);
    if (path.empty()) return {};
    QImageReader reader(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

PictureWindow::PictureWindow(AppState& state, const QImage& picture)
    // A tool window: it belongs to the main window and needs no taskbar entry of its own.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      state_(state),
      picture_(picture) {
    setWindowTitle(QStringLiteral("Caller's Picture"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    placeWindow(*this, state_.viewPos, QSize(kDefaultWidth, kDefaultHeight));
}

void PictureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so this fill must come first or
    // old pixels stay around the picture.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (picture_.isNull()) return;
    // Unstretched, a picture 100 high in a window 240 high starts at y = 140; one 300 high starts
    // at -60 and loses its top 60 rows.
    if (state_.flags.test(flag::stretchPicture)) {
        painter.drawImage(rect(), picture_);
    } else {
        // Natural size, in the lower-left corner.
        painter.drawImage(QPoint(0, height() - picture_.height()), picture_);
    }
}

void PictureWindow::rememberPosition() {
    // Moves made before the window is shown, such as the constructor's placement, must not
    // overwrite the saved place.
    if (!isVisible()) return;
    state_.viewPos = {x(), y(), width(), height()};
}

void PictureWindow::moveEvent(QMoveEvent*) { rememberPosition(); }

void PictureWindow::resizeEvent(QResizeEvent*) { rememberPosition(); }

void PictureWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    event->accept();
}

}  // namespace rv
