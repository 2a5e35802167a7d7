#pragma once
// Modem control: what the modem thread and call handling ask of the line.
//
// Everything here runs on the modem thread with state.portMutex held and uses state.modemPort
// directly (the modem thread is the only one that reads from or writes to the port); the reopen and
// caller-program helpers it starts run in state.helpers. startCommandSession, which the main window
// also uses for its outside commands, runs on any thread and touches no state. Other threads ask
// for work through two flag bits, modemInitRequest and portCloseRequest, which the modem thread
// (app/modem_thread.h) serves; setting either wakes it (FlagWord, state/app_state.h). The waits of
// the helpers are in state.modemTiming.

#include <stop_token>
#include <string_view>

namespace rv {

struct AppState;
struct ModemFailure;

// The caller-ID enabling commands, tried in this order whatever the modem type. AT+VCID=1 comes
// last: the modems of today (Conexant CX93001 and kin, USR 5637, Zoom 3095) know only it, and a
// modem that takes one of the older three is never sent it.
inline constexpr std::string_view kCallerIdCommands[] = {"AT #CID=1\r", "AT %CCID=1\r", "AT S42.2=1\r",
                                                         "AT+VCID=1\r"};

// How an initialisation ended.
enum class InitResult {
    Enabled,     // an enabling command was answered with "OK"
    Failed,      // the device cannot be opened, went away, or took no enabling command; or stopped
    DeviceBusy,  // another program uses the device: the wait for it has begun (a reopen helper takes
                 // it once it is free); that is no failure, but the user is told who has it
};

// Opens the port when none is held, sets the line up and switches on caller-ID with the enabling
// commands in turn (kCallerIdCommands), each with the same reply window. Gives up between its steps
// once `stop` is requested or the device goes away, so that shut-down never waits for a modem that
// does not answer. `failure`, when given, is set to why it did not succeed (modem/modem_failure.h);
// on success its cause is ModemFailureCause::None, it names the device, and its commandsTried ends
// with the command the modem took.
InitResult initModem(AppState& state, std::stop_token stop = {}, ModemFailure* failure = nullptr);

// How an attempt to take the device ended.
enum class PortTake {
    Taken,   // state.modemPort is open, and our UUCP lock is in state.portLock
    Busy,    // another program uses the device: a live UUCP lock, another process that has it open,
             // or its flock; noted in errlog.txt once per borrow, naming the program when known
    Failed,  // the device cannot be opened (missing, not permitted)
};

// Opens the device for the monitor, honouring the other programs that use it (platform/
// device_users.h): the UUCP lock is taken first, then no other process may have the device open,
// then the serial layer's own flock and exclusive open. With portMutex held and no port held.
// `failure`, when given, tells why it was not taken: the open's reason, or who uses the device and
// whether this attempt was the one that noted it in errlog.txt.
PortTake takePort(AppState& state, ModemFailure* failure = nullptr);

// Takes the line off-hook and hangs up (about 2.6 s on the calling thread); sets callBlocked.
// Runs on the modem thread inside call handling.
void hangUpCall(AppState& state);

// Sets portCloseRequest when `closePort` is true (a pending request is never cleared here), then
// starts a helper that waits for the release and runs `program` (when not empty) with
// startCommandSession. Returns at once.
void runCallerProgram(AppState& state, std::string_view program, bool closePort);

// Runs the whole `command` with /bin/sh -c in a new session, detached, input and output on
// /dev/null. Never waits for it; the child is reaped so no zombie stays. True when it was started.
bool startCommandSession(std::string_view command);

// Why the port was given up, which decides how soon it is taken back.
enum class PortRelease {
    Lending,     // another program borrows the device: first attempt after 180 s, then every 60 s
    Waiting,     // the device was found in use: an attempt every 60 s, the first included
    DeviceGone,  // the device went away: an attempt every 5 s
};

// Gives the port up: closes it, clears portCloseRequest and starts the reopen helper. A lost device
// gets no further writes (closing skips its waits for it), and the helper tries again soon.
void releasePort(AppState& state, PortRelease why);

// True when a port is held and its device has gone away.
bool portLost(const AppState& state);

// Starts a helper that takes the device again (takePort) while no port is held, waiting while
// another program uses it; once taken it sets modemInitRequest. It ends when a port is held again, a
// newer helper has started, or the modem thread stops. False when no thread could be started.
// With portMutex held.
bool startPortReopen(AppState& state, PortRelease why = PortRelease::Lending);

}  // namespace rv
