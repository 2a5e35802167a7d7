#pragma once
// The modem thread: the one thread that talks to the modem.
//
// It stands above both halves of its work: the modem commands (modem/modem_control.h) and the line
// assembly with all call handling (calls/modem_input.h). Each pass holds state.portMutex from start
// to end: it releases a port whose device went away, runs up to two initialisations when
// modemInitRequest is set, feeds the port's bytes to the line assembly, releases the port when
// portCloseRequest is set, and announces a caller-ID block once the modem has been quiet after it
// (calls/caller_block.h). When both initialisations of a request fail, it writes why, in one
// sentence naming the device and the cause (modem/modem_failure.h), to errlog.txt and to
// state.modemFailure, and posts kCmdModemInitFailed; a device that another program uses is waited
// for, and the sentence saying who has it is posted as kCmdModemBusy when the request found it so
// first. Between passes it sleeps state.modemTiming.passSleepMs, cut short by a
// stop request; that period is also how late a quiet block can be announced.

#include <stop_token>

namespace rv {

struct AppState;

// The thread's body: plays the first ring wave, asks for an initialisation, then makes passes until
// `stop` is requested. It leaves the port open and its helpers running: the shut-down takes both.
void modemLoop(AppState& state, std::stop_token stop);

}  // namespace rv
