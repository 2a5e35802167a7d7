#pragma once
// Modem line assembly and the caller-message parser (modem thread only).
//
// Bytes from the modem are gathered in state.lineBuf up to and including each carriage return; every
// completed line is parsed into a ring, number or name event for call handling. Any byte stream at
// all is accepted: a run of 1020 bytes without a carriage return is dropped, a zero byte ends a
// line's text, and nothing is ever read or written outside lineBuf.

#include <string_view>

namespace rv {

struct AppState;

// Takes every byte waiting in state.modemPort's ring and feeds it to takeModemByte. Returns when the
// port has no more data, or at once when there is no port. The caller holds state.portMutex. The
// caller-ID block being gathered counts the bytes as heard (calls/caller_block.h).
void pollModemInput(AppState& state);

// One byte from the modem: copied to trace.log when tracing (flushed at once), added to the line,
// and the line parsed when the byte is a carriage return.
void takeModemByte(AppState& state, unsigned char byte);

// Parses the line now in lineBuf into a ring and a number, name or reason event.
void parseModemLine(AppState& state);

}  // namespace rv
