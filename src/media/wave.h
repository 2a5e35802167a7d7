#pragma once
// Wave playback. Failures are silent: a missing file, another format or no sound device plays
// nothing and returns.
//
// Threads: playWave runs on its caller's thread (the modem thread during call handling) and blocks
// for the length of the sound. playWaveAsync starts one playback thread per request; those threads
// are kept in a small registry so that shut-down and tests can wait for them (waitForPlayback) or
// cut them short (stopPlayback) instead of leaving detached threads behind.
//
// lastWave is written under state.textMutex; playback itself never holds that lock.

#include <string>
#include <string_view>

namespace rv {

struct AppState;

// The path a wave name stands for: "wav/NAME" below the working directory, unless the name begins
// with '/' or '\\' or its second character is ':'. Backslashes inside a relative name read as '/'.
// The path is never cut: a shortened path would name a different file.
std::string resolveWavePath(std::string_view name);

// Plays the file to its end on the calling thread and remembers the name as the last wave. A name
// without data (a default-constructed string_view) stands for "no name": nothing changes. An empty
// name is remembered and plays nothing. Always 0.
int playWave(AppState& state, std::string_view name);

// Remembers the name as the last wave and plays it on a thread of its own; returns at once. Always 0.
int playWaveAsync(AppState& state, std::string_view name);

// Waits until every playback thread started so far has finished its sound.
void waitForPlayback();

// Cuts every running sound short (asynchronous ones and those playing on a caller's thread) and
// waits for the playback threads to end. For shut-down.
void stopPlayback();

}  // namespace rv
