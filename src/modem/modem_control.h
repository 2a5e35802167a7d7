#pragma once
// Modem control: the modem thread and what call handling asks of the line.
// (Design block to be completed by the implementation.)

#include <stop_token>
#include <string_view>

namespace rv {

struct AppState;

// The modem thread's body: plays the first ring wave, then serves initialisation and release
// requests and feeds the port's input to the line assembly every 100 ms until `stop` is requested.
void modemLoop(AppState& state, std::stop_token stop);

// 0 when an enabling command was answered with "OK", 1 otherwise (also when the device cannot be
// opened).
int initModem(AppState& state);

// Takes the line off-hook and hangs up (about 2.6 s on the calling thread); sets callBlocked.
int hangUpCall(AppState& state);

// Sets portCloseRequest to `closePort`, then starts a thread that waits for the release and runs
// `program` (when not empty) with startCommandSession. Returns at once.
int runCallerProgram(AppState& state, std::string_view program, bool closePort);

// Runs `command` with /bin/sh -c in a new session, detached, output to /dev/null. Never waits for it;
// the child is reaped so no zombie stays.
int startCommandSession(std::string_view command);

}  // namespace rv
