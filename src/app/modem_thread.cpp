#include "app/modem_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "calls/call_handling.h"
#include "calls/caller_block.h"
#include "calls/modem_input.h"
#include "log/log.h"
#include "media/wave.h"
#include "modem/modem_control.h"
#include "modem/serial_port.h"
#include "modem/modem_failure.h"
#include "platform/clock.h"
#include "platform/device_name.h"
#include "platform/wake_signal.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

// A modem that answers none of the enabling commands gets one more full try before the user is told.
constexpr int kInitAttempts = 2;

// The serial reader's niceness: the two threads that carry a caller from the device to the log line
// get a core as soon as they have work, ahead of other programs' batch work.
constexpr int kModemThreadNiceness = -15;

// Hands the sentence to the main window, which shows what it finds in state.modemFailure when the
// command arrives.
void tellModemFailure(AppState& state, const ModemFailure& failure, WorkerCommand command) {
    {
        std::lock_guard lock(state.textMutex);
        setText(state.modemFailure, modemFailureText(failure));
    }
    if (state.ui) state.ui->post(command);
}

// The last attempt's failure, in one sentence: to errlog.txt, and to the main window.
void reportModemFailure(AppState& state, const ModemFailure& failure) {
    appendToErrorLog(modemFailureText(failure) + "\n");
    tellModemFailure(state, failure, WorkerCommand::ModemInitFailed);
}

// What the modem does now, for the status line and the tray icon.
void tellModemStatus(AppState& state, ModemState what, std::string command = {}) {
    {
        std::lock_guard lock(state.textMutex);
        state.modemStatus = {what, devicePathFor(textOf(state.portName)), std::move(command)};
    }
    if (state.ui) state.ui->post(WorkerCommand::ModemStatus);
}

void releaseIfLost(AppState& state) {
    if (!portLost(state)) return;
    releasePort(state, PortRelease::DeviceGone);
    tellModemStatus(state, ModemState::Gone);
}

// One pass, with portMutex held. `input` is the thread's line assembly.
void modemPass(AppState& state, LineAssembly& input, std::stop_token stop) {
    releaseIfLost(state);

    if (state.flags.test(flag::modemInitRequest)) {
        InitResult result = InitResult::Failed;
        ModemFailure failure;
        for (int attempt = 0; attempt < kInitAttempts && result == InitResult::Failed; ++attempt) {
            result = initModem(state, stop, &failure);
            releaseIfLost(state);
        }
        if (!stop.stop_requested()) {
            // A device in use is waited for, not reported as a failure; the user is told who has it
            // when this request was the attempt that found it so.
            if (result == InitResult::Failed)
                reportModemFailure(state, failure);
            else if (result == InitResult::DeviceBusy && failure.justNoted)
                tellModemFailure(state, failure, WorkerCommand::ModemBusy);
            if (result == InitResult::Enabled && !failure.commandsTried.empty())
                tellModemStatus(state, ModemState::Listening, failure.commandsTried.back());
            else if (result == InitResult::DeviceBusy)
                tellModemStatus(state, ModemState::Waiting);
            else if (result == InitResult::Failed)
                tellModemStatus(state, ModemState::NotListening);
        }
        state.flags.clear(flag::modemInitRequest);
    }

    if (state.modemPort) {
        // Bytes that arrive from now on wake the thread; those already in the ring are taken next.
        state.modemPort->wakeOnData(&state.modemWake);
        input.poll();
        if (portLost(state)) {
            releasePort(state, PortRelease::DeviceGone);
            tellModemStatus(state, ModemState::Gone);
        } else if (state.flags.test(flag::portCloseRequest)) {
            releasePort(state, PortRelease::Lending);
            tellModemStatus(state, ModemState::Lent);
        }
    } else if (state.flags.test(flag::portCloseRequest)) {
        // Asked for while the port is not held: the borrower gets the whole delay from now, and the
        // request does not linger to release a port taken back later.
        state.flags.clear(flag::portCloseRequest);
        startPortReopen(state, PortRelease::Lending);
    }
    // A caller-ID block whose modem fell silent is announced, also when the port has just gone.
    announceQuietBlock(state, monotonicMs());
}

// A copy without a modem: the calls other copies published, announced one after the other, as they
// arrive. No port is opened, so no modem error is ever shown.
void announceReceivedCalls(AppState& state, std::stop_token stop) {
    while (!stop.stop_requested()) {
        for (;;) {
            std::optional<CallRecord> call;
            {
                std::lock_guard lock(state.remoteMutex);
                if (state.remoteCalls.empty()) break;
                call = std::move(state.remoteCalls.front());
                state.remoteCalls.pop_front();
            }
            if (stop.stop_requested()) return;
            announceCallFromAnotherCopy(state, *call);
        }
        state.modemWake.waitUntil(std::nullopt, stop);
    }
}

}  // namespace

void modemLoop(AppState& state, std::stop_token stop) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kModemThreadNiceness);  // best effort
    std::string_view firstWave = textOf(state.ringWaves[0]);
    if (!firstWave.empty()) playWave(state, firstWave);
    if (state.modemless) {
        tellModemStatus(state, ModemState::NoModem);
        announceReceivedCalls(state, stop);
        return;
    }
    state.flags.set(flag::modemInitRequest);  // raises modemWake too

    LineAssembly input(state);
    while (!stop.stop_requested()) {
        long long deadlineMs = -1;
        {
            std::lock_guard lock(state.portMutex);
            modemPass(state, input, stop);
            deadlineMs = quietBlockDeadline(state);
        }
        // Sleep until there is something to do: bytes or a lost device (the serial reader), a
        // request (the flag word), the stop, or the moment a gathered caller-ID block is due.
        std::optional<WakeSignal::Clock::time_point> deadline;
        if (deadlineMs >= 0) deadline = WakeSignal::Clock::time_point(std::chrono::milliseconds(deadlineMs));
        state.modemWake.waitUntil(deadline, stop);
    }
}

}  // namespace rv
