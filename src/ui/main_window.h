#pragma once
// The main window: the banner, the menu and its commands, the picture window's owner, and the
// desktop's other ways of telling of a call: the notification (ui/call_notifier.h) and the tray
// icon (ui/tray_icon.h).
//
// Everything here runs on the main thread. Worker threads reach it only through QtUiBridge: their
// posted commands arrive at runPosted, the menus' at runCommand, and the end of a call at callEnded.
// The window keeps its own position in state.mainPos; closing it (title bar, File > Exit, the tray's
// Quit, or a termination signal) runs the shut-down hook exactly once and then emits closed(). Hiding
// it (the tray's "Hide window") is not closing: the program goes on.

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui_bridge.h"
#include "ui/picture.h"

class QAction;

namespace rv {

struct AppState;
struct WindowPos;
class BannerWidget;
class CallNotifier;
class NotificationBus;
class TrayIcon;

inline constexpr std::string_view kMainWindowTitle = "Ringvane for Linux";
// Shown when the modem thread left no sentence of its own in state.modemFailure.
inline constexpr std::string_view kModemInitFailedText = "Error enabling modems caller ID.";
inline constexpr std::string_view kOpenErrorLogText = "Open errlog.txt";
inline constexpr std::string_view kOpenErrorLogCommand = "xdg-open errlog.txt";
inline constexpr std::string_view kEditorWarningText =
    "Note, any changes made will be overwritten when you exit Ringvane";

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

    // Runs the command of a menu item (ui/menu_table.h); unknown ids do nothing.
    void runCommand(int id);
    // Runs a command that a worker thread posted through the UI bridge.
    void runPosted(WorkerCommand command);

    // File > Import contacts...: imports the vCard files into NAME.INI (contacts/vcard_import.h), reads
    // the directory again when entries were added, and shows the import's report.
    void importContacts(const QStringList& files);

    // The call ended (the end-of-call timer): the next caller gets a notification of its own.
    void callEnded();

    // Shows or removes the tray icon as its option says (also when the option is toggled).
    void applyTrayOption();

    // The start-up error box; its second button opens errlog.txt with the command starter.
    void reportStartupErrors();

    // Where notifications go; the session bus's notification server unless a test gives another.
    void setNotificationBus(std::unique_ptr<NotificationBus> bus);

    // What the shut-down does (the desktop gives the real one). Run once, on the first close.
    void setShutDown(std::function<void()> shutDown) { shutDown_ = std::move(shutDown); }
    // How an outside command is started (the editor commands); startCommandSession by default.
    void setCommandStarter(std::function<int(std::string_view)> starter) { startCommand_ = std::move(starter); }

    QAction* action(int id) const { return actions_.value(id); }
    BannerWidget* banner() const { return banner_; }
    TrayIcon* trayIcon() const { return tray_; }
    CallNotifier* notifier() const { return notifier_; }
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
    void showOrHide();
    void dropTrayIcon();
    void showModemFailure();
    void showAbout();
    void showLog();
    void editFile(const char* file, bool warn);
    void rereadNames();
    void chooseAndImportContacts();
    void pictureWindowClosing();
    void rememberPosition();

    AppState& state_;
    BannerWidget* banner_;
    QHash<int, QAction*> actions_;
    QImage picture_;
    QPointer<PictureWindow> pictureWindow_;
    CallNotifier* notifier_ = nullptr;
    TrayIcon* tray_ = nullptr;
    std::function<void()> shutDown_;
    std::function<int(std::string_view)> startCommand_;
    bool shutDownDone_ = false;
};

}  // namespace rv
