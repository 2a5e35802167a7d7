#pragma once
// Wave playback. Failures are silent: a missing file, another format or no sound device plays
// nothing and returns.

#include <string>
#include <string_view>

namespace rv {

struct AppState;

// The path a wave name stands for: "wav/NAME" below the working directory, unless the name begins
// with '/' or '\\' or its second character is ':'. Backslashes inside a relative name read as '/'.
std::string resolveWavePath(std::string_view name);

// Plays the file to its end on the calling thread and remembers the name as the last wave.
int playWave(AppState& state, std::string_view name);
// Plays on a thread of its own and returns at once.
int playWaveAsync(AppState& state, std::string_view name);

}  // namespace rv
