#include "ui/desktop.h"

#include <QApplication>
#include <QIcon>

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

    // A termination signal while the start-up box waits for its click ends the program at once,
    // with the same shut-down as later on.
    bool terminatedEarly = false;
    auto early = QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, [&] {
        terminatedEarly = true;
        QApplication::exit(0);
    });
    if (readStartupFiles(*state))
        showWarning(nullptr, QString::fromUtf8(kStartupErrorText.data(), kStartupErrorText.size()));
    QObject::disconnect(early);
    if (terminatedEarly) {
        shutDownCore(*state, workers);
        return 0;
    }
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

        QApplication::exec();
        // However the loop ended, the shut-down has run once when this returns.
        window.close();
    }
    // The shut-down has joined the workers; nothing posts to the bridge any more.
    state->ui = nullptr;
    return 0;
}

}  // namespace rv
