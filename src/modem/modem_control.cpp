// Modem control: the commands the modem thread gives the line.
//
// Threads
// - Everything here except the helpers and startCommandSession (any thread, no state) runs on the
//   modem thread (app/modem_thread.cpp) with state.portMutex held, and uses state.modemPort
//   directly.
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
// Every wait on the modem is bounded: one initialisation takes about 8 s at most when the modem falls
// silent after its init string, and about 18 s against one that keeps talking (the drain gives up
// after 10 s); it gives up between its steps when the thread is asked to stop or the device goes
// away. A hang-up takes about 2.6 s.

#include "modem/modem_control.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "modem/modem_failure.h"
#include "modem/serial_port.h"
#include "platform/device_name.h"
#include "platform/clock.h"
#include "platform/device_users.h"
#include "platform/process.h"
#include "platform/stop_poll.h"

namespace rv {

namespace {

constexpr int kSettleAfterLineMs = 1000;
constexpr int kAtReplySeconds = 3;
constexpr std::size_t kEnableReplyMax = 40;
constexpr int kEnableReplyMs = 800;
constexpr int kHangUpPauseMs = 600;
constexpr int kOffHookMs = 2000;

// True when the reply holds "OK". The reply is a C text: a zero byte from the modem ends it.
bool replySaysOk(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.find("OK") != std::string_view::npos;
}

// True when `text` ends with a whole answering line: "OK" or "ERROR" and the CR LF that ends it.
bool endsWithReplyLine(std::string_view text) {
    if (!text.ends_with("\r\n")) return false;
    text.remove_suffix(2);
    const std::size_t start = text.find_last_of("\r\n");
    const std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    return line == "OK" || line == "ERROR";
}

// The reply to an enabling command: at most kEnableReplyMax bytes within kEnableReplyMs, and no more
// than the reply itself. Reading stops right after the line that answers (OK or ERROR), so what the
// modem sends next (a ring, a caller's number) stays in the port for the line assembly.
std::string readEnableReply(SerialPort& port) {
    std::string reply;
    const long long deadline = monotonicMs() + kEnableReplyMs;
    while (reply.size() < kEnableReplyMax && !endsWithReplyLine(reply)) {
        const long long left = deadline - monotonicMs();
        if (left < 0) break;
        const std::optional<uint8_t> byte = port.readByteTimed(static_cast<int>(left));
        if (!byte) break;
        reply += static_cast<char>(*byte);
    }
    return reply;
}

}  // namespace

PortTake takePort(AppState& state, ModemFailure* failure) {
    ModemFailure unused;
    ModemFailure& why = failure ? *failure : unused;
    why = ModemFailure{};
    const std::string device = devicePathFor(textOf(state.portName));
    if (device.empty()) {
        why = openFailure(textOf(state.portName), ENOENT);
        return PortTake::Failed;
    }
    const std::string lockDir = state.lockDir[0] != '\0' ? std::string(textOf(state.lockDir)) : systemLockDir();
    auto busy = [&](const DeviceUser& who) {
        why = heldFailure(textOf(state.portName), who);
        if (!state.portBusyNoted) {
            appendToErrorLog(modemFailureText(why) + "\n");
            state.portBusyNoted = true;
            why.justNoted = true;
        }
        return PortTake::Busy;
    };

    UucpLock::Outcome lock = UucpLock::take(lockDir, device);
    if (lock.busy) return busy(*lock.busy);
    if (!lock.staleRemoved.empty()) appendToErrorLog("Removed the stale lock " + lock.staleRemoved + "\n");
    if (std::optional<DeviceUser> user = otherOpener(device)) return busy(*user);
    int error = 0;
    SerialPortPtr port = SerialPort::open(textOf(state.portName), &error);
    if (!port) {
        if (deviceLocked(device)) return busy(DeviceUser{});
        why = openFailure(textOf(state.portName), error);
        return PortTake::Failed;
    }
    state.modemPort = std::move(port);
    state.portLock = std::move(lock.lock);
    state.portBusyNoted = false;
    return PortTake::Taken;
}

InitResult initModem(AppState& state, std::stop_token stop, ModemFailure* failure) {
    ModemFailure unused;
    ModemFailure& why = failure ? *failure : unused;
    why = ModemFailure{};
    if (!state.modemPort) {
        switch (takePort(state, &why)) {
            case PortTake::Taken: break;
            case PortTake::Failed: return InitResult::Failed;
            case PortTake::Busy:
                startPortReopen(state, PortRelease::Waiting);
                return InitResult::DeviceBusy;
        }
    }
    why = ModemFailure{};  // what the open found no longer matters
    why.portName = textOf(state.portName);
    why.device = devicePathFor(why.portName);
    SerialPort& port = *state.modemPort;
    auto givenUp = [&] {
        if (port.lost()) why.cause = ModemFailureCause::DeviceLost;
        return stop.stop_requested() || port.lost();
    };

    port.setLine(state.baud, state.parity, state.dataBits, state.stopBits);
    delayMs(kSettleAfterLineMs);
    if (givenUp()) return InitResult::Failed;
    port.write("\r");
    port.write("AT\r");
    // Whether the modem said anything at all tells a silent modem from one that refuses.
    bool heard = port.waitFor("OK", kAtReplySeconds);
    if (givenUp()) return InitResult::Failed;
    port.write(textOf(state.modemInit));
    port.write("\r");
    port.drain();

    for (std::string_view command : kCallerIdCommands) {
        if (givenUp()) return InitResult::Failed;
        port.write(command);
        why.commandsTried.emplace_back(command.substr(0, command.find('\r')));
        const std::string reply = readEnableReply(port);
        if (replySaysOk(reply)) {
            why.cause = ModemFailureCause::None;  // commandsTried ends with the one the modem took
            return InitResult::Enabled;
        }
        heard = heard || !reply.empty();
    }
    why.cause = heard ? ModemFailureCause::Refused : ModemFailureCause::NoAnswer;
    return InitResult::Failed;
}

namespace {

void portReopenBody(AppState& state, PortRelease why, unsigned round, std::stop_token stop) {
    const ModemTiming& timing = state.modemTiming;
    const bool gone = why == PortRelease::DeviceGone;
    const int everyMs = gone ? timing.lostReopenMs : timing.reopenEveryMs;
    const int firstMs = why == PortRelease::Lending ? timing.reopenFirstMs : everyMs;
    if (!sleepUnlessStopped(stop, firstMs)) return;
    for (;;) {
        {
            std::lock_guard lock(state.portMutex);
            // Taken back meanwhile, or a newer helper has taken over the waiting.
            if (state.modemPort || state.reopenRound != round) return;
            if (takePort(state) == PortTake::Taken) {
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

bool portLost(const AppState& state) { return state.modemPort && state.modemPort->lost(); }

void hangUpCall(AppState& state) {
    state.flags.set(flag::callBlocked);
    // A call announced after its device went away finds no port: the pauses pass, nothing is written.
    delayMs(kHangUpPauseMs);
    if (state.modemPort) state.modemPort->write("AT H1\r");
    delayMs(kOffHookMs);
    if (state.modemPort) state.modemPort->write("AT H0\r");
}

void runCallerProgram(AppState& state, std::string_view program, bool closePort) {
    // Only ever asks: a release that a borrower asked for stays asked for, whatever the caller's
    // entry says, or the borrower would be told OK for a port that is never released.
    if (closePort) state.flags.set(flag::portCloseRequest);
    // Without a program the helper would only wait and end; the request bit above is the whole
    // effect.
    if (program.empty()) return;
    state.helpers.start("rv-program", [&state, text = std::string(program)](std::stop_token stop) {
        callerProgramBody(state, text, stop);
    });
}

bool startCommandSession(std::string_view command) { return spawnDetached(command) >= 0; }

bool startPortReopen(AppState& state, PortRelease why) {
    const unsigned round = ++state.reopenRound;
    return state.helpers.start("rv-reopen", [&state, why, round](std::stop_token stop) {
        portReopenBody(state, why, round, stop);
    });
}

}  // namespace rv
