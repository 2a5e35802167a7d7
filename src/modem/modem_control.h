#pragma once
// Modem control: what the modem thread and call handling ask of the line.
//
// Everything here runs on the modem thread with state.portMutex held and uses state.modemPort
// directly (the modem thread is the only one that reads from or writes to the port); the reopen and
// caller-program helpers it starts run in state.helpers. Other threads ask for work through two flag
// bits, modemInitRequest and portCloseRequest, which the modem thread (app/modem_thread.h) serves;
// setting either wakes it (FlagWord, state/app_state.h). The waits of the helpers are in
// state.modemTiming.

#include <stop_token>
#include <string_view>

namespace rv {

struct AppState;
struct ModemFailure;

// The caller-ID enabling commands, tried in this order whatever the modem type. AT+VCID=1 comes
// last: the modems of today (Conexant CX93001 and kin, USR 5637, Zoom 3095) know only it, and a modem
// that answers one of the older three is set up exactly as before.
inline constexpr std::string_view kCallerIdCommands[] = {"AT #CID=1\r", "AT %CCID=1\r", "AT S42.2=1\r",
                                                         "AT+VCID=1\r"};

// Opens the port when none is held, sets the line up and switches on caller-ID with the enabling
// commands in turn (AT #CID=1, AT %CCID=1, AT S42.2=1, AT+VCID=1), each with the same reply window.
// 0 when one was answered with "OK", 1 otherwise (also when the device cannot be opened), 2 (below)
// when another program uses the device. Gives up between its steps once `stop` is requested or the device goes away,
// so that shut-down never waits for a modem that does not answer. `failure`, when given, is set to
// why it did not succeed (modem/modem_failure.h), or to ModemFailureCause::none.
// kInitDeviceBusy when the device is in use by another program: the wait for it has begun (a reopen
// helper takes it once it is free); that is no failure, but the user is told who has it. On success
// `failure` names the device, and its commandsTried ends with the command the modem took.
inline constexpr int kInitDeviceBusy = 2;
int initModem(AppState& state, std::stop_token stop = {}, ModemFailure* failure = nullptr);

// How an attempt to take the device ended.
enum class PortTake {
    taken,  // state.modemPort is open, and our UUCP lock is in state.portLock
    busy,   // another program uses the device: a live UUCP lock, another process that has it open,
            // or its flock; noted in errlog.txt once per borrow, naming the program when known
    failed, // the device cannot be opened (missing, not permitted)
};

// Opens the device for the monitor, honouring the other programs that use it (platform/
// device_users.h): the UUCP lock is taken first, then no other process may have the device open,
// then the serial layer's own flock and exclusive open. With portMutex held and no port held.
// `failure`, when given, tells why it was not taken: the open's reason, or who uses the device and
// whether this attempt was the one that noted it in errlog.txt.
PortTake takePort(AppState& state, ModemFailure* failure = nullptr);

// Takes the line off-hook and hangs up (about 2.6 s on the calling thread); sets callBlocked.
// Runs on the modem thread inside call handling. Always 0.
int hangUpCall(AppState& state);

// Sets portCloseRequest when `closePort` is true (a pending request is never cleared here), then starts a helper that waits for the release and runs
// `program` (when not empty) with startCommandSession. Returns at once with 0.
int runCallerProgram(AppState& state, std::string_view program, bool closePort);

// Runs the whole `command` with /bin/sh -c in a new session, detached, input and output on
// /dev/null. Never waits for it; the child is reaped so no zombie stays. Always 0.
int startCommandSession(std::string_view command);

// Why the port was given up, which decides how soon it is taken back.
enum class PortRelease {
    lending,     // another program borrows the device: first attempt after 180 s, then every 60 s
    waiting,     // the device was found in use: an attempt every 60 s, the first included
    deviceGone,  // the device went away: an attempt every 5 s
};

// Gives the port up: closes it, clears portCloseRequest and starts the reopen helper. A lost device
// gets no further writes (closing skips its waits for it), and the helper tries again soon.
void releasePort(AppState& state, PortRelease why);

// True when a port is held and its device has gone away.
bool portLost(const AppState& state);

// Starts a helper that takes the device again (takePort) while no port is held, waiting while
// another program uses it; once taken it sets modemInitRequest. It ends when a port is held again, a
// newer helper has started, or the modem thread stops. 0, or 1 when no thread could be started.
// With portMutex held.
int startPortReopen(AppState& state, PortRelease why = PortRelease::lending);

}  // namespace rv
