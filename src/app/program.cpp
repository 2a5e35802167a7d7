#include "app/program.h"

#include "app/startup.h"
#include "state/app_state.h"

namespace rv {

int runMonitor(AppState& state, Desktop& desktop, bool tracing) {
    const bool startupErrors = readStartupFiles(state);
    desktop.showWindows();
    if (tracing) openTraceFile(state);

    WorkerThreads workers;
    state.ui = &desktop.bridge();
    workers.start(state);
    if (startupErrors) desktop.reportStartupErrors();

    desktop.run([&state, &workers] { shutDownCore(state, workers); });
    // The shut-down has joined the workers; nothing posts to the bridge any more.
    state.ui = nullptr;
    return 0;
}

}  // namespace rv
