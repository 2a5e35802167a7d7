// The main window's other windows (Preferences, Callers, Calls), its status line, SETUP.INI changed
// by an editor while Ringvane runs, and the manners of a desktop program: a call shows the window without taking the keyboard and names the caller in
// the title; a blocked caller is marked on the banner; with a tray icon the close button hides.
//
// Each window is made once, on first use, and kept: opening it again brings it forward. They are
// windows of their own (not modal), so the banner and the calls go on while they are open.

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QSystemTrayIcon>

#include <mutex>

#include "config/config_files.h"
#include "config/file_update.h"
#include "state/app_state.h"
#include "ui/banner_layout.h"
#include "ui/banner_widget.h"
#include "ui/callers_window.h"
#include "ui/calls_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/preferences_dialog.h"
#include "ui/status_line.h"
#include "ui/tray_icon.h"

namespace rv {

namespace {

void bringForward(QWidget* window) {
    window->show();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

}  // namespace

PreferencesDialog* MainWindow::preferences() const {
    return preferences_;
}
CallersWindow* MainWindow::callers() const {
    return callers_;
}
CallsWindow* MainWindow::calls() const {
    return calls_;
}

void MainWindow::refreshStatus() {
    const StatusView view = statusViewOf(state_);
    status_->setStatus(view);
    if (tray_) tray_->setStatus(view);
}

void MainWindow::showPreferences(bool firstStart) {
    if (!preferences_) {
        preferences_ = new PreferencesDialog(state_, firstStart, this);
        preferences_->setAttribute(Qt::WA_DeleteOnClose);
        if (applySettings_) preferences_->setApplier(applySettings_);
        connect(preferences_, &PreferencesDialog::saved, this, [this] {
            syncMenuChecks();
            applyTrayOption();
            refreshStatus();
            if (pictureWindow_) pictureWindow_->update();
        });
    }
    bringForward(preferences_);
}

void MainWindow::showCallers() {
    if (!callers_) callers_ = new CallersWindow(state_, this);
    bringForward(callers_);
}

void MainWindow::showCalls() {
    if (!calls_) {
        calls_ = new CallsWindow(state_, this);
        connect(calls_, &CallsWindow::callersChanged, this, [this] {
            if (callers_) callers_->reload();
        });
    }
    bringForward(calls_);
}

// A call: the window comes into sight (from the tray, from an icon) and to the front, but the
// keyboard stays with what the user is typing in; the desktop is asked to draw attention instead.
void MainWindow::showCall() {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (!isVisible()) {
        show();
        if (pictureWindow_) pictureWindow_->show();
    }
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    raise();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->raise();
    if (!isActiveWindow()) QApplication::alert(this);
    callerShown();
    update();
    banner_->update();
}

// The caller in the window's title, and a blocked caller marked: the call's flag (a call another
// copy hung up on), or the directory's entry the call's number, else its name, finds.
void MainWindow::callerShown() {
    std::string name, number, received;
    {
        std::lock_guard lock(state_.textMutex);
        name = textOf(state_.displayName);
        number = textOf(state_.callNumber);
        received = textOf(state_.callName);
    }
    bool blocked = state_.flags.test(flag::callBlocked);
    if (!blocked) {
        auto table = state_.directory.snapshot();
        int32_t index = number.empty() ? -1 : findByNumber(*table, number);
        if (index < 0 && !received.empty()) index = findByName(*table, received);
        blocked = index >= 0 &&
                  (table->entries[static_cast<std::size_t>(index)].entryFlags & entry_flag::blockCall);
    }
    banner_->setBlocked(blocked);
    const QString caller = bannerCallerString(name).trimmed();
    setWindowTitle(caller.isEmpty()
                       ? QString::fromUtf8(kMainWindowTitle.data(), kMainWindowTitle.size())
                       : caller + QStringLiteral(" - ") +
                             QString::fromUtf8(kMainWindowTitle.data(), kMainWindowTitle.size()));
}

// SETUP.INI and its folder are watched (an editor may replace the file); changes are taken together
// once the file has been quiet for half a second, and only a change of what it says counts: the
// monitor's own writes say what the record agreed with already.
void MainWindow::watchSetupFile() {
    constexpr int kSettleMs = 500;
    setupWatcher_ = new QFileSystemWatcher(this);
    setupWatcher_->addPath(QDir::currentPath());
    if (QFile::exists(QString::fromLatin1(kSetupFile)))
        setupWatcher_->addPath(QString::fromLatin1(kSetupFile));
    setupSettle_ = new QTimer(this);
    setupSettle_->setSingleShot(true);
    setupSettle_->setInterval(kSettleMs);
    connect(setupWatcher_, &QFileSystemWatcher::fileChanged, setupSettle_, qOverload<>(&QTimer::start));
    connect(setupWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // The folder also changes with every line of log.txt: only SETUP.INI's own change counts.
        const QString setup = QString::fromLatin1(kSetupFile);
        if (QFile::exists(setup) && !setupWatcher_->files().contains(setup)) {
            setupWatcher_->addPath(setup);
            setupSettle_->start();
        }
    });
    connect(setupSettle_, &QTimer::timeout, this, &MainWindow::setupFileChanged);
}

void MainWindow::setupFileChanged() {
    const QString setup = QString::fromLatin1(kSetupFile);
    if (QFile::exists(setup) && !setupWatcher_->files().contains(setup)) setupWatcher_->addPath(setup);
    // Preferences open show the file as it was; their Save writes only what the user changed there.
    if (shutDownDone_ || (preferences_ && preferences_->isVisible())) return;
    if (!settingsFileChanged(state_)) return;
    QFile file(setup);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (bytes == setupDeclined_) return;
    if (!askQuestion(
            this,
            QStringLiteral(
                "SETUP.INI was changed by another program. Use its settings now?\n\nRingvane keeps "
                "them in the file either way; otherwise they take effect at its next start."),
            QStringLiteral("&Use them now"))) {
        setupDeclined_ = bytes;
        return;
    }
    setupDeclined_.clear();
    applySettingsFile(state_, applySettings_);
    syncMenuChecks();
    applyTrayOption();
    refreshStatus();
}

// The title bar's close button (a close the window system asks for) with the tray icon in sight and
// CloseToTray on: the window goes to the tray, as tray programs do. File > Exit, the tray's Quit and
// a termination signal close from within, and quit.
bool MainWindow::hidesToTray(const QCloseEvent* event) const {
    return event->spontaneous() && !shutDownDone_ && state_.flags.test(flag::closeToTray) && tray_ &&
           tray_->icon() && tray_->icon()->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace rv
