#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <mutex>
#include <string>

#include "app/startup.h"
#include "state/directory.h"
#include "config/config_files.h"
#include "contacts/vcard_import.h"
#include "state/app_state.h"
#include "media/wave.h"
#include "modem/modem_control.h"
#include "ui/banner_layout.h"
#include "ui/busy_pointer.h"
#include "ui/banner_widget.h"
#include "ui/call_notifier.h"
#include "ui/dbus_notifications.h"
#include "ui/dialogs.h"
#include "ui/menu.h"
#include "ui/menu_table.h"
#include "ui/message_box.h"
#include "ui/tray_icon.h"
#include "ui/window_place.h"
#include "ui/preferences_dialog.h"
#include "ui/status_line.h"
#include "config/file_update.h"
#include "state/settings.h"

namespace rv {

namespace {
inline constexpr int kDefaultWidth = 640;
inline constexpr int kDefaultHeight = 240;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

MainWindow::MainWindow(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), startCommand_(startCommandSession) {
    setWindowTitle(qs(kMainWindowTitle));
    banner_ = new BannerWidget(state_, this);
    setCentralWidget(banner_);
    status_ = new StatusLine(this);
    statusBar()->addWidget(status_, 1);
    refreshStatus();
    watchSetupFile();
    actions_ = buildMenuBar(*menuBar());
    for (QAction* action : std::as_const(actions_)) {
        const int id = action->data().toInt();
        if (action->menu()) continue;
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    setNotificationBus(std::make_unique<DBusNotifications>());
}

MainWindow::~MainWindow() { delete pictureWindow_.data(); }

void MainWindow::setNotificationBus(std::unique_ptr<NotificationBus> bus) {
    delete notifier_;
    notifier_ = new CallNotifier(state_, std::move(bus), this);
    connect(notifier_, &CallNotifier::activated, this, &MainWindow::bringToFront);
}

void MainWindow::callEnded() {
    notifier_->callEnded();
    setWindowTitle(qs(kMainWindowTitle));
}

void MainWindow::applyTrayOption() {
    const bool wanted = state_.flags.test(flag::trayIcon);
    if (wanted && !tray_) {
        tray_ = new TrayIcon(state_, *this, [this](int id) { runCommand(id); }, this);
        refreshStatus();
    } else if (!wanted && tray_) {
        dropTrayIcon();
        // Without the icon, a hidden window could not be brought back.
        if (!isVisible()) bringToFront();
    }
}

// The icon goes at once; the object when control is back in the event loop, since the command that
// drops it may come from its own menu (Quit).
void MainWindow::dropTrayIcon() {
    if (!tray_) return;
    if (tray_->icon()) tray_->icon()->hide();
    tray_->deleteLater();
    tray_ = nullptr;
}

void MainWindow::reportStartupErrors() {
    if (showWarningWithAction(this, qs(kStartupErrorText), qs(kOpenErrorLogText)) && startCommand_)
        startCommand_(kOpenErrorLogCommand);
}

void MainWindow::placeAt(const WindowPos& pos) {
    placeWindow(*this, pos, QSize(kDefaultWidth, kDefaultHeight));
}

void MainWindow::syncMenuChecks() {
    for (const MenuItem& item : kMenuItems) {
        if (item.kind != MenuKind::Check) continue;
        if (QAction* a = action(item.id)) a->setChecked(optionIsOn(state_, item));
    }
    if (tray_) tray_->syncChecks();
}

void MainWindow::openPictureWindow() {
    if (pictureWindow_) return;
    pictureWindow_ = new PictureWindow(state_, picture_);
    pictureWindow_->setAttribute(Qt::WA_DeleteOnClose);
    pictureWindow_->setWindowIcon(windowIcon());
    connect(pictureWindow_, &PictureWindow::closing, this, &MainWindow::pictureWindowClosing);
    // It never takes the keyboard: the main window keeps it, with its menu's keys.
    pictureWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    pictureWindow_->show();
    pictureWindow_->raise();
}

void MainWindow::closePictureWindow() {
    if (pictureWindow_) pictureWindow_->close();
}

// Closing the picture window from its title bar closes that window only, and the option follows:
// the program goes on, and the next start does not reopen it.
void MainWindow::pictureWindowClosing() {
    // The window deletes itself once it has closed; a reopen right away makes a new one.
    pictureWindow_.clear();
    if (shutDownDone_ || !state_.showPicture.load()) return;
    state_.showPicture.store(false);
    syncMenuChecks();
}

void MainWindow::runCommand(int id) {
    const MenuItem* item = findMenuItem(id);
    if (item && item->kind == MenuKind::Check) {
        toggle(id);
        return;
    }
    switch (id) {
    case cmd::openLog: showCalls(); break;
    case cmd::setup: showPreferences(); break;
    case cmd::callers: showCallers(); break;
    case cmd::openBmp: chooseAndLoadPicture(); break;
    case cmd::exit: close(); break;
    case cmd::reinitModem: state_.flags.set(flag::modemInitRequest); break;
    case cmd::editNameIni: editFile(kNameFile, state_.flags.test(flag::saveNamesOnExit)); break;
    case cmd::editSetupIni: editFile(kSetupFile, true); break;
    case cmd::about: showAbout(); break;
    case cmd::playLastWave: playLastWave(); break;
    case cmd::openWav: chooseAndPlayWave(); break;
    case cmd::showHideWindow: showOrHide(); break;
    case cmd::rereadNameIni: rereadNames(); break;
    case cmd::importContacts: chooseAndImportContacts(); break;
    default: break;
    }
}

void MainWindow::runPosted(WorkerCommand command) {
    switch (command) {
    case WorkerCommand::ShowCallerPicture: {
        std::string name;
        {
            std::lock_guard lock(state_.textMutex);
            name = textOf(state_.callBmp);
        }
        loadPicture(name);
        break;
    }
    case WorkerCommand::ModemInitFailed:
    case WorkerCommand::ModemBusy:
        refreshStatus();
        showModemFailure();
        break;
    case WorkerCommand::ModemStatus: refreshStatus(); break;
    case WorkerCommand::CallerUpdate:
        showCall();
        notifier_->callerUpdated();
        break;
    case WorkerCommand::BringToFront: bringToFront(); break;
    }
}

void MainWindow::toggle(int id) {
    const MenuItem* item = findMenuItem(id);
    toggleOption(state_, *item);
    syncMenuChecks();
    if (id == cmd::showPicture) {
        if (state_.showPicture.load()) openPictureWindow();
        else closePictureWindow();
    } else if (id == cmd::stretchPicture && pictureWindow_) {
        pictureWindow_->update();
    } else if (id == cmd::trayIcon) {
        applyTrayOption();
    }
}

// The sentence the modem thread left, which names the device and the cause.
void MainWindow::showModemFailure() {
    // The preferences at hand say it in the status line; the box would only stand in their way.
    if (preferences_ && preferences_->isVisible()) return;
    QString text;
    {
        std::lock_guard lock(state_.textMutex);
        text = displayString(textOf(state_.modemFailure));
    }
    showWarning(this, text.isEmpty() ? qs(kModemInitFailedText) : text);
}

// The tray's first item, and a click on the icon: a window in sight is hidden (with its picture
// window), any other is brought back.
void MainWindow::showOrHide() {
    if (isVisible() && !isMinimized()) {
        if (pictureWindow_) pictureWindow_->hide();
        hide();
        return;
    }
    bringToFront();
}

// A failed load leaves no picture: the old one is gone too.
void MainWindow::loadPicture(std::string_view name) {
    picture_ = loadPictureFile(name);
    if (pictureWindow_) pictureWindow_->update();
}

void MainWindow::chooseAndLoadPicture() {
    if (auto path = chooseFile(this, QStringLiteral("Open BMP file"), QStringLiteral("Pictures (*.BMP *.PNG *.JPG *.JPEG)")))
        loadPicture(QFile::encodeName(*path).toStdString());
}

void MainWindow::chooseAndPlayWave() {
    if (auto path = chooseFile(this, QStringLiteral("Open WAV file"), QStringLiteral("*.WAV")))
        playWaveAsync(state_, QFile::encodeName(*path).toStdString());
}

void MainWindow::playLastWave() {
    std::string wave;
    {
        std::lock_guard lock(state_.textMutex);
        wave = textOf(state_.lastWave);
    }
    playWaveAsync(state_, wave);
    bringToFront();
}

// Window managers may refuse to hand focus to a program the user is not working in; then the
// window at least asks for attention.
void MainWindow::bringToFront() {
    if (!isVisible()) {
        show();
        if (pictureWindow_) pictureWindow_->show();
    }
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (!isActiveWindow()) QApplication::alert(this);
    // A dialog the user had open stays in front and keeps the keyboard, so Escape still closes it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
    update();
    banner_->update();
}

void MainWindow::showAbout() { openDialog(new AboutDialog(nameCount(state_.directory), this)); }

// An editor needs a file: on a first start SETUP.INI is written before the editor opens it.
void MainWindow::editFile(const char* file, bool note) {
    const bool setup = std::string_view(file) == kSetupFile;
    if (setup && !QFile::exists(QString::fromLatin1(kSetupFile))) {
        AppState& state = state_;
        if (changeSetupFile([&state](AppState& settings) { copySettings(state, settings); }) ==
            FileUpdate::Done)
            noteSettingsInFile(state_);
    }
    if (note) showWarning(this, qs(setup ? kEditSetupNote : kEditNamesNote));
    if (startCommand_) startCommand_(std::string("xdg-open ") + file);
}

// The fresh directory is built aside and swapped in whole, so a lookup on the modem thread sees
// either the old directory or the new one.
void MainWindow::rereadNames() { rereadNameFile(state_); }

void MainWindow::chooseAndImportContacts() {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Import contacts"), QString(),
                                                            QStringLiteral("vCard files (*.vcf *.vcard *.VCF);;All files (*)"));
    if (!files.isEmpty()) importContacts(files);
}

void MainWindow::importContacts(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(QFile::encodeName(f).toStdString());
    const ImportSettings settings = importSettingsOf(state_);
    ImportReport report;
    {
        BusyPointer busy;  // many cards with photos take a moment
        report = rv::importContacts(paths, settings);
        if (report.written) rereadNames();
    }
    QStringList lines;
    for (const std::string& line : report.lines) lines << QString::fromStdString(line);
    showReport(this, lines, report.failed);
}

// A maximised window is kept as a state: its place stays the one it had before, so that it comes
// back maximised, and un-maximises to where it was, rather than as a window the size of the screen.
void MainWindow::rememberPosition() {
    if (!isVisible() || isMinimized()) return;
    if (isMaximized() || isFullScreen()) {
        state_.mainState = kWindowZoomed;
        return;
    }
    if (state_.mainState == kWindowZoomed) state_.mainState = kWindowOpen;
    state_.mainPos = {x(), y(), width(), height()};
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) rememberPosition();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    rememberPosition();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    rememberPosition();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (hidesToTray(event)) {
        event->ignore();
        showOrHide();
        return;
    }
    event->accept();
    if (shutDownDone_) return;
    shutDownDone_ = true;
    if (shutDown_) shutDown_();
    delete pictureWindow_.data();
    dropTrayIcon();
    emit closed();
}

}  // namespace rv
