#include "app/program.h"

#include <cstdio>

#include "app/single_instance.h"
#include "app/startup.h"
#include "state/app_state.h"

namespace rv {

namespace {
// A copy that is starting up may take a few seconds before it serves its control socket.
constexpr int kShowPatienceMs = 5000;
}  // namespace

int Desktop::anotherCopyRuns() {
    if (showRunningCopy(kShowPatienceMs)) {
        std::puts("Ringvane is already running; its window was brought forward.");
        return 0;
    }
    std::fputs("Ringvane is already running, but did not answer; this copy ends.\n", stderr);
    return 1;
}

int runMonitor(AppState& state, Desktop& desktop, bool tracing) {
    const InstanceLock instance = InstanceLock::take();
    if (instance.outcome() == InstanceLock::Outcome::AnotherCopyRuns) return desktop.anotherCopyRuns();

    const bool startupErrors = readStartupFiles(state);
    desktop.showWindows();
    if (tracing) openTraceFile(state);

    WorkerThreads workers;
    state.ui = &desktop.bridge();
    workers.start(state);
    if (startupErrors) desktop.reportStartupErrors();

    desktop.setSettingsApplier(
        [&state, &workers](const AppState& settings) { applySettings(state, workers, settings); });
    desktop.run([&state, &workers] { shutDownCore(state, workers); });
    // The shut-down has joined the workers; nothing posts to the bridge any more.
    state.ui = nullptr;
    return 0;
}

}  // namespace rv
