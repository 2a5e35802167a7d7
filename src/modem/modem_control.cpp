// Modem control: the commands the modem thread gives the line.
//
// Threads
// - Everything here except the helpers runs on the modem thread (app/modem_thread.cpp) with
//   state.portMutex held, and uses state.modemPort directly.
// - Taking the device (takePort) honours every other program that uses it: our UUCP lock is taken
//   first (so that programs that honour locks keep off while we hold the port), then no other process
//   may have the device open, then the serial layer's flock and exclusive open must succeed. A device
//   in use is never opened for writing, so nothing is said into another program's session.
// - A port-reopen helper starts with every release, and whenever the device was found in use. It
//   sleeps (180 s and then 60 s after a lending release, 60 s while the device is in use, 5 s after
//   the device went away), then, under portMutex, ends if a port is held again or a newer helper
//   has started, or tries takePort; on success it sets modemInitRequest, so the line settings and
//   modem commands come from the modem thread. It never writes to the device.
// - A caller-program helper starts for every identified caller with a program: it looks every
//   500 ms whether portCloseRequest has cleared (the release is done, or was never asked for), then
//   starts the program in a session of its own.
//
// What protects what
// - state.flags: atomic bits; every set or clear is one read-modify-write of the word.
// - state.portMutex: state.modemPort and every use of the port. Shut-down takes the port under it.
// - state.helpers: the helper threads. Their sleeps wake at once when stop is requested, and the
//   owner of the modem thread stops and joins them (outside portMutex, which they may be waiting
//   for) once that thread has ended.
//
// Every wait on the modem is bounded: one initialisation takes at most about 8 s (the serial layer
// bounds its waits) and gives up between its steps when the thread is asked to stop or the device
// goes away; a hang-up takes about 2.6 s.

#include "modem/modem_control.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "modem/modem_failure.h"
#include "modem/serial_port.h"
#include "platform/device_name.h"
#include "platform/device_users.h"
#include "platform/process.h"
#include "platform/stop_poll.h"

namespace rv {

namespace {

constexpr int kSettleAfterLineMs = 1000;
constexpr int kAtReplySeconds = 3;
constexpr int kEnableReplyMax = 40;
constexpr int kEnableReplyMs = 800;
constexpr int kHangUpPauseMs = 600;
constexpr int kOffHookMs = 2000;

// True when the reply holds "OK". The reply is a C text: a zero byte from the modem ends it.
bool replySaysOk(const char* reply, int count) {
    std::string_view text(reply, static_cast<std::size_t>(count));
    text = text.substr(0, text.find('\0'));
    return text.find("OK") != std::string_view::npos;
}

}  // namespace

PortTake takePort(AppState& state, ModemFailure* failure) {
    ModemFailure unused;
    ModemFailure& why = failure ? *failure : unused;
    why = ModemFailure{};
    const std::string device = devicePathFor(textOf(state.portName));
    if (device.empty()) {
        why = openFailure(textOf(state.portName), ENOENT);
        return PortTake::failed;
    }
    const std::string lockDir = state.lockDir[0] != '\0' ? std::string(textOf(state.lockDir)) : systemLockDir();
    auto busy = [&](const DeviceUser& who) {
        why = heldFailure(textOf(state.portName), who);
        if (!state.portBusyNoted) {
            appendToErrorLog(modemFailureText(why) + "\n");
            state.portBusyNoted = true;
            why.justNoted = true;
        }
        return PortTake::busy;
    };

    UucpLock::Outcome lock = UucpLock::take(lockDir, device);
    if (lock.busy) return busy(*lock.busy);
    if (!lock.staleRemoved.empty()) appendToErrorLog("Removed the stale lock " + lock.staleRemoved + "\n");
    if (std::optional<DeviceUser> user = otherOpener(device)) return busy(*user);
    int error = 0;
    SerialPortPtr port = serialOpen(textOf(state.portName), &error);
    if (!port) {
        if (deviceLocked(device)) return busy(DeviceUser{});
        why = openFailure(textOf(state.portName), error);
        return PortTake::failed;
    }
    state.modemPort = std::move(port);
    state.portLock = std::move(lock.lock);
    state.portBusyNoted = false;
    return PortTake::taken;
}

int initModem(AppState& state, std::stop_token stop, ModemFailure* failure) {
    ModemFailure unused;
    ModemFailure& why = failure ? *failure : unused;
    why = ModemFailure{};
    if (!state.modemPort) {
        switch (takePort(state, &why)) {
            case PortTake::taken: break;
            case PortTake::failed: return 1;
            case PortTake::busy:
                startPortReopen(state, PortRelease::waiting);
                return kInitDeviceBusy;
        }
    }
    why = ModemFailure{};  // what the open found no longer matters
    why.portName = textOf(state.portName);
    why.device = devicePathFor(why.portName);
    SerialPort* port = state.modemPort.get();
    auto givenUp = [&] {
        if (serialLost(port)) why.cause = ModemFailureCause::deviceLost;
        return stop.stop_requested() || serialLost(port);
    };

    serialSetLine(port, state.baud, state.parity, state.dataBits, state.stopBits);
    delayMs(kSettleAfterLineMs);
    if (givenUp()) return 1;
    serialWrite(port, "\r");
    serialWrite(port, "AT\r");
    // Whether the modem said anything at all tells a silent modem from one that refuses.
    bool heard = serialWaitFor(port, "OK", kAtReplySeconds) == 0;
    if (givenUp()) return 1;
    serialWrite(port, textOf(state.modemInit));
    serialWrite(port, "\r");
    serialDrain(port);

    for (std::string_view command : kCallerIdCommands) {
        if (givenUp()) return 1;
        char reply[kEnableReplyMax + 1] = {};
        bool timedOut = false;
        serialWrite(port, command);
        why.commandsTried.emplace_back(command.substr(0, command.find('\r')));
        int count = serialReadTimed(port, reply, kEnableReplyMax, kEnableReplyMs, timedOut);
        if (count > 0 && replySaysOk(reply, count)) {
            why.cause = ModemFailureCause::none;  // commandsTried ends with the one the modem took
            return 0;
        }
        heard = heard || count > 0;
    }
    why.cause = heard ? ModemFailureCause::refused : ModemFailureCause::noAnswer;
    return 1;
}

namespace {

void portReopenBody(AppState& state, PortRelease why, unsigned round, std::stop_token stop) {
    const ModemTiming& timing = state.modemTiming;
    const bool gone = why == PortRelease::deviceGone;
    const int everyMs = gone ? timing.lostReopenMs : timing.reopenEveryMs;
    const int firstMs = why == PortRelease::lending ? timing.reopenFirstMs : everyMs;
    if (!sleepUnlessStopped(stop, firstMs)) return;
    for (;;) {
        {
            std::lock_guard lock(state.portMutex);
            // Taken back meanwhile, or a newer helper has taken over the waiting.
            if (state.modemPort || state.reopenRound != round) return;
            if (takePort(state) == PortTake::taken) {
                state.flags.set(flag::modemInitRequest);
                return;
            }
        }
        if (!sleepUnlessStopped(stop, everyMs)) return;
    }
}

void callerProgramBody(AppState& state, const std::string& program, std::stop_token stop) {
    while (state.flags.test(flag::portCloseRequest))
        if (!sleepUnlessStopped(stop, state.modemTiming.releaseCheckMs)) return;
    startCommandSession(program);
}

}  // namespace

void releasePort(AppState& state, PortRelease why) {
    state.modemPort.reset();
    state.portLock.release();  // after the device is closed
    state.flags.clear(flag::portCloseRequest);
    startPortReopen(state, why);
}

bool portLost(const AppState& state) { return state.modemPort && serialLost(state.modemPort.get()); }

int hangUpCall(AppState& state) {
    state.flags.set(flag::callBlocked);
    delayMs(kHangUpPauseMs);
    serialWrite(state.modemPort.get(), "AT H1\r");
    delayMs(kOffHookMs);
    serialWrite(state.modemPort.get(), "AT H0\r");
    return 0;
}

int runCallerProgram(AppState& state, std::string_view program, bool closePort) {
    // Only ever asks: a release that a borrower asked for stays asked for, whatever the caller's
    // entry says, or the borrower would be told OK for a port that is never released.
    if (closePort) state.flags.set(flag::portCloseRequest);
    // Without a program the helper would only wait and end; the request bit above is the whole
    // effect.
    if (program.empty()) return 0;
    state.helpers.start([&state, text = std::string(program)](std::stop_token stop) {
        callerProgramBody(state, text, stop);
    });
    return 0;
}

int startCommandSession(std::string_view command) {
    spawnDetached(command);
    return 0;
}

int startPortReopen(AppState& state, PortRelease why) {
    const unsigned round = ++state.reopenRound;
    bool started = state.helpers.start(
        [&state, why, round](std::stop_token stop) { portReopenBody(state, why, round, stop); });
    return started ? 0 : 1;
}

}  // namespace rv
