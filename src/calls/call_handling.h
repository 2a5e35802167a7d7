#pragma once
// Call handling: the life of one call, from its first ring to its summary.

#include <string_view>

namespace rv {

struct AppState;

// Modem thread.
void handleRing(AppState& state);
void handleNumber(AppState& state, std::string_view number);
void handleName(AppState& state, std::string_view name);
void logTimeStamp(AppState& state);

// Main thread, when the end-of-call timer expires.
void endCall(AppState& state);

// Appends `text` to pageText under the page mutex, unless the result would reach 400 characters.
void appendPageText(AppState& state, std::string_view text);

}  // namespace rv
