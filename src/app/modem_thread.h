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
// state.modemFailure, and posts ModemInitFailed; a device that another program uses is waited
// for, and the sentence saying who has it is posted as ModemBusy when the request found it so
// first. Whenever what the modem does changes (set up, failed, waiting, lent, gone), it says so in
// state.modemStatus and posts ModemStatus.
//
// Between passes it sleeps on state.modemWake, without portMutex, until there is work:
// - the serial reader raises it when bytes arrive or the device goes away (serialWakeOnData, set on
//   the held port at every pass);
// - every change of modemInitRequest or portCloseRequest raises it, whoever makes it (the menu, the
//   control socket, a reopen helper; see FlagWord in state/app_state.h);
// - the stop request ends the sleep;
// - and the sleep ends by itself when a gathered caller-ID block is due (quietBlockDeadline).
// An idle monitor's modem thread therefore does not wake at all, and modem input is handled as soon
// as the reader has it. A raise while a pass runs makes the next pass follow at once. The thread
// runs at the serial reader's niceness (-15) where the system allows it (root, or a RLIMIT_NICE that
// permits it; elsewhere it stays at the default): on a busy machine a thread at the default waits
// milliseconds for a core after the reader has raised it.

#include <stop_token>

namespace rv {

struct AppState;

// The thread's body: plays the first ring wave, asks for an initialisation, then makes passes until
// `stop` is requested. It leaves the port open and its helpers running: the shut-down takes both.
void modemLoop(AppState& state, std::stop_token stop);

}  // namespace rv
