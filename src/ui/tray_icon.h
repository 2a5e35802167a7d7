#pragma once
// The icon in the system tray and its menu: show or hide the main window, the last calls from
// log.txt, mute the sounds, quit.
//
// The menu is built from kTrayItems (ui/menu_table.h) and runs the main window's commands, so a mute
// chosen here is the Option menu's mute. The texts that change are brought up to date each time the
// menu opens: "Show window" or "Hide window", and the last calls, read again from log.txt. A click
// on the icon shows or hides the window as the menu's first item does.
//
// Where there is no tray, nothing is shown and nothing is printed. On X11 the icon is made all the
// same: Qt watches for a tray to start and puts the icon there when one does. Elsewhere (Wayland
// without a tray, the offscreen platform) Qt cannot watch, so the icon is made only where a tray
// is; the menu exists either way. Everything here runs on the main thread.

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace rv {

struct AppState;
struct StatusView;

// How many calls the menu lists, and how much of the end of log.txt it reads to find them.
inline constexpr std::size_t kTrayCallCount = 8;
inline constexpr qint64 kTrayLogTailBytes = 64 * 1024;
inline constexpr const char* kNoCallsText = "No calls yet";

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `window` is the window shown and hidden; `run` runs a command id as the main window does.
    TrayIcon(const AppState& state, const QWidget& window, std::function<void(int)> run, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Sets the check marks from their options.
    void syncChecks();
    // Says in the tip what the modem does; the icon carries a red mark while calls go unheard.
    void setStatus(const StatusView& view);
    QString toolTip() const;
    // Brings the changing texts up to date (done each time the menu opens).
    void refresh();

    // The icon in the tray; null where there is no tray and none can come.
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }
    QAction* action(int id) const { return actions_.value(id); }
    // The calls the menu lists, as shown.
    QStringList lastCalls() const;

private:
    const AppState& state_;
    const QWidget& window_;
    std::function<void(int)> run_;
    QMenu* menu_;
    QMenu* calls_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
    QHash<int, QAction*> actions_;
};

}  // namespace rv
