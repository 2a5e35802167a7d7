#pragma once
// The main window: the banner, the menu and its commands, the picture window's owner.
//
// Everything here runs on the main thread. Worker threads reach it only through QtUiBridge, whose
// posted commands arrive at runCommand like menu commands do. The window keeps its own position in
// state.mainPos; closing it (title bar, File > Exit, or a termination signal) runs the shut-down
// hook exactly once and then emits closed().

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string_view>

#include "ui/picture.h"

class QAction;

namespace rv {

struct AppState;
struct WindowPos;
class BannerWidget;

inline constexpr std::string_view kMainWindowTitle = "Ringvane for Linux";
inline constexpr std::string_view kModemInitFailedText = "Error enabling modems caller ID.";
inline constexpr std::string_view kEditorWarningText =
    "Note, any changes made will be over writen when you exit Ringvane";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Places the window at `pos`; a position without a size gets a default size and the window
    // manager's choice of place.
    void placeAt(const WindowPos& pos);

    // Sets each option's check mark from its bit.
    void syncMenuChecks();

    void openPictureWindow();
    void closePictureWindow();

    // Runs a menu command or a posted command; unknown ids do nothing.
    void runCommand(int id);

    // What the shut-down does (the desktop gives the real one). Run once, on the first close.
    void setShutDown(std::function<void()> shutDown) { shutDown_ = std::move(shutDown); }
    // How an outside command is started (the editor commands); startCommandSession by default.
    void setCommandStarter(std::function<int(std::string_view)> starter) { startCommand_ = std::move(starter); }

    QAction* action(int id) const { return actions_.value(id); }
    BannerWidget* banner() const { return banner_; }
    PictureWindow* pictureWindow() const { return pictureWindow_; }
    const QImage& picture() const { return picture_; }

signals:
    // The shut-down has run and the window is closing: the program may end.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toggle(int id);
    void loadPicture(std::string_view name);
    void chooseAndLoadPicture();
    void chooseAndPlayWave();
    void playLastWave();
    void bringToFront();
    void showAbout();
    void showLog();
    void editFile(const char* file, bool warn);
    void rereadNames();
    void pictureWindowClosing();
    void rememberPosition();

    AppState& state_;
    BannerWidget* banner_;
    QHash<int, QAction*> actions_;
    QImage picture_;
    QPointer<PictureWindow> pictureWindow_;
    std::function<void()> shutDown_;
    std::function<int(std::string_view)> startCommand_;
    bool shutDownDone_ = false;
};

}  // namespace rv
