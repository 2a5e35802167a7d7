#pragma once
// Call handling: the life of one call, from its first ring to its summary.
//
// The modem thread raises the three events (handleRing, handleNumber, handleName) from the line
// parser; the main thread runs endCall when the end-of-call timer expires, 30 s after the last ring.
// The call's state is a group of AppState fields and flag bits; the banner texts double as the
// call's record.

#include <string_view>

namespace rv {

struct AppState;

// Modem thread.
void handleRing(AppState& state);
void handleNumber(AppState& state, std::string_view number);
void handleName(AppState& state, std::string_view name);

// Appends the current time stamp ("MM/DD HH:MM ") to log.txt and makes it the banner's middle line.
void logTimeStamp(AppState& state);

// Takes the next ring wave as the call's wave and plays it (nothing when there are no ring waves).
void nextRingWave(AppState& state);

// (Re)starts and stops the end-of-call timer through state.ui; ringTimerOn mirrors it.
void startCallTimer(AppState& state);
void stopCallTimer(AppState& state);

// Main thread, when the end-of-call timer expires.
void endCall(AppState& state);

// Appends `text` to pageText under the page mutex, unless the result would reach 400 characters.
void appendPageText(AppState& state, std::string_view text);

}  // namespace rv
