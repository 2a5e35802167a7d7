#pragma once
// The caller's picture and the "Caller's Picture" window.
//
// The picture itself belongs to the main window and outlives the picture window: closing the
// window keeps it, and a reopened window shows it again without reading the file. Loading happens
// on the main thread only (File > Open BMP, and the posted ShowCallerPicture for a call); the modem
// thread just names the file in callBmp.

#include <QImage>
#include <QWidget>

#include <string>
#include <string_view>

namespace rv {

struct AppState;

// Reads the picture a name stands for (BMP of any depth, PNG, JPEG; the format is taken from the
// content, not the file name). A null image when the file is missing, unreadable or not an image.
QImage loadPictureFile(std::string_view name);

class PictureWindow : public QWidget {
    Q_OBJECT
public:
    // `picture` is the main window's picture; it must outlive this window.
    PictureWindow(AppState& state, const QImage& picture);

signals:
    // The window is closing, for whatever reason.
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rememberPosition();

    AppState& state_;
    const QImage& picture_;
};

}  // namespace rv
