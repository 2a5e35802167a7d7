#pragma once
// Modem line assembly and the caller-message parser (modem thread only).

#include <string_view>

namespace rv {

struct AppState;

// Takes every byte waiting in the port's ring, copies it to trace.log when tracing, assembles lines
// at carriage returns and parses each. Returns when the port has no more data (or there is none).
void pollModemInput(AppState& state);

// Parses the line now in lineBuf into a ring, number or name event.
void parseModemLine(AppState& state);

}  // namespace rv
