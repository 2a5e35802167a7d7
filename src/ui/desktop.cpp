#include "ui/desktop.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/working_folder.h"
#include "config/config_files.h"
#include "state/app_state.h"
#include "ui/main_window.h"
#include "ui/qt_ui_bridge.h"
#include "ui/signal_watcher.h"

namespace rv {

namespace {

// The window system as the program sees it: Qt's application, the main window, the bridge for the
// worker threads and the watcher of termination signals.
class QtDesktop : public Desktop {
public:
    QtDesktop(QApplication& app, AppState& state) : app_(app), state_(state), bridge_(state) {}

    void showWindows() override {
        window_.emplace(state_);
        QObject::connect(&bridge_, &QtUiBridge::commandPosted, &*window_, &MainWindow::runPosted);
        QObject::connect(&bridge_, &QtUiBridge::callEnded, &*window_, &MainWindow::callEnded);
        QObject::connect(&signalWatcher_, &SignalWatcher::terminationRequested, &*window_,
                         [this] { window_->close(); });
        QObject::connect(&*window_, &MainWindow::closed, &app_, &QApplication::quit, Qt::QueuedConnection);
        window_->placeAt(state_.mainPos);
        if (state_.mainState == kWindowZoomed) window_->showMaximized();
        else window_->show();
        // The picture window opens first, so that the main window ends up with the focus.
        if (state_.showPicture.load()) window_->openPictureWindow();
        window_->raise();
        window_->activateWindow();
        window_->syncMenuChecks();
        window_->applyTrayOption();
        // A start without SETUP.INI: the assistant asks for the modem first.
        if (!QFile::exists(QString::fromLatin1(kSetupFile)))
            QTimer::singleShot(0, &*window_, [this] { window_->showPreferences(true); });
    }

    void setSettingsApplier(std::function<void(const AppState&)> apply) override {
        window_->setSettingsApplier(std::move(apply));
    }

    UiBridge& bridge() override { return bridge_; }

    // The box waits for its click inside the message loop, so it is shown from there.
    void reportStartupErrors() override {
        QTimer::singleShot(0, &*window_, [this] { window_->reportStartupErrors(); });
    }

    void run(std::function<void()> shutDown) override {
        window_->setShutDown(std::move(shutDown));
        QApplication::exec();
        // However the loop ended, the shut-down has run once when this returns.
        window_->close();
        window_.reset();
    }

private:
    QApplication& app_;
    AppState& state_;
    SignalWatcher signalWatcher_;
    QtUiBridge bridge_;
    std::optional<MainWindow> window_;
};

// Qt aborts with a long message when it finds no display; say it in one line, with the way out.
bool displayAvailable(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") || arg.starts_with("--platform="))
            return true;
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int runDesktop(int argc, char** argv, const std::function<void(AppState&)>& adjustForBench) {
    // The command line is looked at before anything else runs, Qt's own options included, so that
    // --help and --version touch no file.
    const std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "ringvane";
    const CommandLine line = parseCommandLine(argc, argv);
    const int answered = answerCommandLine(line, program, CommandSet::Desktop, RINGVANE_VERSION);
    if (answered >= 0) return answered;
    if (!displayAvailable(argc, argv)) {
        std::fprintf(stderr,
                     "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "to run without one: QT_QPA_PLATFORM=offscreen %s\n",
                     program.c_str(), program.c_str());
        return 1;
    }
    if (!enterFolderOption(program, line.folder)) return 1;

    auto state = std::make_unique<AppState>();
    if (adjustForBench) adjustForBench(*state);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ringvane"));
    QApplication::setDesktopFileName(QStringLiteral("ringvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ringvane/ringvane.svg")));
    // The program ends through the main window's shut-down only, never because some other
    // window happened to be the last one closed.
    QApplication::setQuitOnLastWindowClosed(false);

    QtDesktop desktop(app, *state);
    return runMonitor(*state, desktop, line.tracing);
}

}  // namespace rv
