#include "app/modem_thread.h"

#include <mutex>

#include "calls/caller_block.h"
#include "calls/modem_input.h"
#include "media/wave.h"
#include "modem/modem_control.h"
#include "platform/clock.h"
#include "platform/stop_poll.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

// A modem that answers none of the enabling commands gets one more full try before the user is told.
constexpr int kInitAttempts = 2;

void releaseIfLost(AppState& state) {
    if (portLost(state)) releasePort(state, PortRelease::deviceGone);
}

// One pass, with portMutex held.
void modemPass(AppState& state, std::stop_token stop) {
    releaseIfLost(state);

    if (state.flags.test(flag::modemInitRequest)) {
        int result = 1;
        for (int attempt = 0; attempt < kInitAttempts && result == 1; ++attempt) {
            result = initModem(state, stop);
            releaseIfLost(state);
        }
        // A device in use is waited for, not reported as a failure.
        if (result == 1 && !stop.stop_requested() && state.ui) state.ui->post(kCmdModemInitFailed);
        state.flags.clear(flag::modemInitRequest);
    }

    if (state.modemPort) {
        pollModemInput(state);
        if (portLost(state)) {
            releasePort(state, PortRelease::deviceGone);
        } else if (state.flags.test(flag::portCloseRequest)) {
            releasePort(state, PortRelease::lending);
        }
    } else if (state.flags.test(flag::portCloseRequest)) {
        // Asked for while the port is not held: the borrower gets the whole delay from now, and the
        // request does not linger to release a port taken back later.
        state.flags.clear(flag::portCloseRequest);
        startPortReopen(state, PortRelease::lending);
    }
    // A caller-ID block whose modem fell silent is announced, also when the port has just gone.
    announceQuietBlock(state, monotonicMs());
}

}  // namespace

void modemLoop(AppState& state, std::stop_token stop) {
    std::string_view firstWave = textOf(state.ringWaves[0]);
    if (!firstWave.empty()) playWave(state, firstWave);
    state.flags.set(flag::modemInitRequest);

    while (!stop.stop_requested()) {
        {
            std::lock_guard lock(state.portMutex);
            modemPass(state, stop);
        }
        sleepUnlessStopped(stop, state.modemTiming.passSleepMs);
    }
}

}  // namespace rv
