#include "ui/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <memory>

#include "core/app_state.h"
#include "core/startup.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_ui_bridge.h"
#include "ui/signal_watcher.h"

namespace rv {

namespace {

// The one place where the desktop's parts are connected to each other.
void wireDesktop(QApplication& app, MainWindow& window, QtUiBridge& bridge, SignalWatcher& signalWatcher,
                 AppState& state, WorkerThreads& workers) {
    QObject::connect(&bridge, &QtUiBridge::commandPosted, &window, &MainWindow::runCommand);
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &window, [&window] { window.close(); });
    QObject::connect(&window, &MainWindow::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    window.setShutDown([&state, &workers] { shutDownCore(state, workers); });
}

}  // namespace

int runDesktop(int argc, char** argv) {
    // The command line is looked at before anything else runs, Qt's own options included.
    const bool tracing = traceRequested(argc, argv);

    auto state = std::make_unique<AppState>();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ringvane"));
    QApplication::setDesktopFileName(QStringLiteral("ringvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ringvane/ringvane.svg")));
    // The program ends through the main window's shut-down only, never because some other
    // window happened to be the last one closed.
    QApplication::setQuitOnLastWindowClosed(false);

    SignalWatcher signalWatcher;
    QtUiBridge bridge(*state);
    WorkerThreads workers;

    const bool startupErrors = readStartupFiles(*state);
    {
        MainWindow window(*state);
        wireDesktop(app, window, bridge, signalWatcher, *state, workers);
        window.placeAt(state->mainPos);
        window.show();
        window.raise();
        window.activateWindow();
        if (state->showPicture.load()) window.openPictureWindow();
        window.syncMenuChecks();
        if (tracing) openTraceFile(*state);
        state->ui = &bridge;
        workers.start(*state);
        // The start-up box waits for its click inside the message loop, with the workers already
        // running: a monitor started with nobody at the screen still watches the line and serves
        // the control socket, and a termination signal meanwhile takes the usual way out.
        if (startupErrors) {
            QTimer::singleShot(0, &window, [] {
                showWarning(nullptr, QString::fromUtf8(kStartupErrorText.data(), kStartupErrorText.size()));
            });
        }

        QApplication::exec();
        // However the loop ended, the shut-down has run once when this returns.
        window.close();
    }
    // The shut-down has joined the workers; nothing posts to the bridge any more.
    state->ui = nullptr;
    return 0;
}

}  // namespace rv
