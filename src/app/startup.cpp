#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/modem_thread.h"
#include "calls/call_handling.h"
#include "config/config_files.h"
#include "log/log.h"
#include "modem/serial_port.h"
#include "paging/scheduler.h"
#include "portshare/control_socket.h"
#include "state/app_state.h"

namespace rv {

namespace {

// Takes the port away from the modem thread and closes it (outside the lock: closing waits for the
// output to drain).
void closeModemPort(AppState& state) {
    SerialPortPtr port;
    {
        std::lock_guard lock(state.portMutex);
        port = std::move(state.modemPort);
    }
    serialClose(std::move(port));
    std::lock_guard lock(state.portMutex);
    if (!state.modemPort) state.portLock.release();
}

// The PortReopenDelay setting: the first attempt after a release, and the later ones as often when
// that is shorter than their usual minute.
void applyReopenDelay(AppState& state) {
    const int delayMs = std::max(state.reopenDelay, 1) * 1000;
    state.modemTiming.reopenFirstMs = delayMs;
    state.modemTiming.reopenEveryMs = std::min(state.modemTiming.reopenEveryMs, delayMs);
}

}  // namespace

bool readStartupFiles(AppState& state) {
    removeStaleTempFiles();
    int setupResult = readConfigFile(state, kSetupFile);
    int nameResult = readConfigFile(state, kNameFile);
    return setupResult != 0 || nameResult != 0;
}

int openTraceFile(AppState& state) {
    std::FILE* file = std::fopen(kTraceFile, "wb");
    if (!file) return 1;
    // Every byte is on disk as soon as it is written.
    std::setvbuf(file, nullptr, _IONBF, 0);
    state.traceFile = file;
    return 0;
}

struct WorkerThreads::Impl {
    AppState* state = nullptr;
    std::jthread modem;
    std::jthread scheduler;
    std::unique_ptr<ControlSocketServer> control;
};

WorkerThreads::WorkerThreads() : impl_(std::make_unique<Impl>()) {}

WorkerThreads::~WorkerThreads() { join(); }

// A thread that cannot be started is not reported; the program runs without it.
void WorkerThreads::start(AppState& state) {
    if (running()) return;
    impl_->state = &state;
    applyReopenDelay(state);
    try {
        impl_->modem = std::jthread([&state](std::stop_token stop) { modemLoop(state, stop); });
    } catch (const std::system_error&) {
    }
    try {
        impl_->scheduler = std::jthread([&state](std::stop_token stop) { schedulerThread(state, stop); });
    } catch (const std::system_error&) {
    }
    // When another copy already serves the socket, this copy runs without one.
    impl_->control = std::make_unique<ControlSocketServer>(state);
    impl_->control->start();
}

void WorkerThreads::requestStop() {
    impl_->modem.request_stop();
    impl_->scheduler.request_stop();
}

void WorkerThreads::join() {
    requestStop();
    if (impl_->control) impl_->control->stop();
    impl_->control.reset();
    if (impl_->scheduler.joinable()) impl_->scheduler.join();
    if (impl_->modem.joinable()) impl_->modem.join();
    // Helpers the modem thread started up to its last pass (a port reopen, a caller program).
    if (impl_->state) impl_->state->helpers.stopAll();
    impl_->state = nullptr;
}

bool WorkerThreads::running() const {
    return impl_->modem.joinable() || impl_->scheduler.joinable() || impl_->control != nullptr;
}

void shutDownCore(AppState& state, WorkerThreads& workers) {
    writeSetupFile(state);
    if (state.flags.test(flag::saveNamesOnExit)) writeNameFile(state);
    workers.requestStop();
    // A sound playing on the modem thread would hold it (and the port) for its whole length.
    state.helpers.stopAll();
    closeModemPort(state);
    workers.join();
    closeModemPort(state);
    // With the modem thread gone, a call still open is ended here: its caller's line is in log.txt
    // whole and its summary joins the pending page text, as at the end of its timer.
    endCallAtExit(state);
    if (state.traceFile) {
        std::fclose(state.traceFile);
        state.traceFile = nullptr;
    }
}

}  // namespace rv
