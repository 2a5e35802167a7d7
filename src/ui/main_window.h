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

#include <QByteArray>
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
class QCloseEvent;
class QFileSystemWatcher;
class QTimer;

namespace rv {

struct AppState;
struct WindowPos;
class BannerWidget;
class CallNotifier;
class CallersWindow;
class CallsWindow;
class NotificationBus;
class PreferencesDialog;
class StatusLine;
class TrayIcon;

inline constexpr std::string_view kMainWindowTitle = "Ringvane for Linux";
// Shown when the modem thread left no sentence of its own in state.modemFailure.
inline constexpr std::string_view kModemInitFailedText = "Error enabling modems caller ID.";
inline constexpr std::string_view kOpenErrorLogText = "Open errlog.txt";
inline constexpr std::string_view kOpenErrorLogCommand = "xdg-open errlog.txt";
// Shown before the editor starts on SETUP.INI, and on NAME.INI: what the file's changes take effect by.
inline constexpr std::string_view kEditSetupNote =
    "Ringvane reads SETUP.INI when it starts: what you change there takes effect at the next start, and "
    "Ringvane keeps it when it closes. File > Preferences changes the settings at once.";
inline constexpr std::string_view kEditNamesNote =
    "What you change in NAME.INI takes effect when you choose File > Re-read NAME.INI file; Ringvane "
    "does not write over a NAME.INI that was changed while it ran.";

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

    // --- The windows of File > Preferences..., Callers... and Call log..., the status line and the
    // manners of a desktop program (ui/main_window_windows.cpp). ----------------------------------
    // The status line and the tray icon from state.modemStatus.
    void refreshStatus();
    // SETUP.INI changed by another program (an editor) while Ringvane runs: the user is asked
    // whether Ringvane takes its settings now; either way they stay in the file.
    // File > Preferences...; with `firstStart`, the assistant of a start without SETUP.INI.
    void showPreferences(bool firstStart = false);
    void showCallers();
    void showCalls();
    // What saved preferences are handed to (applySettings with the running workers; the desktop
    // gives it). Without one, the record takes them as no worker ran.
    void setSettingsApplier(std::function<void(const AppState&)> apply) {
        applySettings_ = std::move(apply);
    }
    PreferencesDialog* preferences() const;
    CallersWindow* callers() const;
    CallsWindow* calls() const;
    StatusLine* statusLine() const { return status_; }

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
    void editFile(const char* file, bool note);
    void rereadNames();
    void chooseAndImportContacts();
    void pictureWindowClosing();
    void rememberPosition();
    void showCall();
    void callerShown();
    bool hidesToTray(const QCloseEvent* event) const;
    void watchSetupFile();
    void setupFileChanged();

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
    QPointer<PreferencesDialog> preferences_;
    QPointer<CallersWindow> callers_;
    QPointer<CallsWindow> calls_;
    StatusLine* status_ = nullptr;
    std::function<void(const AppState&)> applySettings_;
    QFileSystemWatcher* setupWatcher_ = nullptr;
    QTimer* setupSettle_ = nullptr;
    QByteArray setupDeclined_;  // SETUP.INI as it was when the user chose not to read it again
};

}  // namespace rv
