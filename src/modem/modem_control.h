#pragma once
// Modem control: the modem thread and what call handling asks of the line.
//
// The modem thread (modemLoop) is the only thread that reads from or writes to state.modemPort; it
// holds state.portMutex for each pass. Everything that runs inside a pass (initModem, the line
// assembly and with it call handling, hangUpCall) uses state.modemPort directly. Other threads ask
// for work through two flag bits: modemInitRequest and portCloseRequest. The waits of the modem
// thread and its helpers are in state.modemTiming; the helpers are in state.modemHelpers.

#include <stop_token>
#include <string_view>

namespace rv {

struct AppState;

// The modem thread's body: plays the first ring wave, then serves initialisation and release
// requests and feeds the port's input to the line assembly every 100 ms until `stop` is requested.
// Before it returns it stops and joins its helper threads. It leaves the port open: shut-down
// takes it.
void modemLoop(AppState& state, std::stop_token stop);

// Opens the port when none is held, sets the line up and switches on caller-ID with the three
// enabling commands in turn. 0 when one was answered with "OK", 1 otherwise (also when the device
// cannot be opened). Runs on the modem thread with portMutex held.
int initModem(AppState& state);

// Takes the line off-hook and hangs up (about 2.6 s on the calling thread); sets callBlocked.
// Runs on the modem thread inside call handling. Always 0.
int hangUpCall(AppState& state);

// Sets portCloseRequest to `closePort`, then starts a helper that waits for the release and runs
// `program` (when not empty) with startCommandSession. Returns at once with 0.
int runCallerProgram(AppState& state, std::string_view program, bool closePort);

// Runs the whole `command` with /bin/sh -c in a new session, detached, input and output on
// /dev/null. Never waits for it; the child is reaped so no zombie stays. Always 0.
int startCommandSession(std::string_view command);

// Why the port was given up, which decides how soon it is taken back.
enum class PortRelease {
    lending,     // another program borrows the device: first attempt after 180 s, then every 60 s
    deviceGone,  // the device went away: an attempt every 5 s
};

// Starts a helper that opens the device again while no port is held; once open it stores the port
// and sets modemInitRequest. It ends when a port is held again or the modem thread stops. 0, or 1
// when no thread could be started.
int startPortReopen(AppState& state, PortRelease why = PortRelease::lending);

}  // namespace rv
