#pragma once
// Wave playback. Failures are silent: a missing file, another format or no sound device plays
// nothing and returns.
//
// Threads: playWave runs on its caller's thread (the modem thread during call handling) and blocks
// for the length of the sound. playWaveAsync starts one playback thread per request. Both kinds are
// listed in state.helpers, so that shut-down and tests can wait for them (joinAll) or cut them
// short (stopAll) instead of leaving detached threads behind. Names resolve by platform/asset_path.h.
//
// lastWave is written under state.textMutex; playback itself never holds that lock.
//
// Muting (flag::muteSounds, the Option menu and the tray icon's menu) silences both: a muted call
// still logs and shows, and muting while a sound plays cuts it short.

#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

namespace rv {

struct AppState;

// Plays the file to its end on the calling thread and remembers the name as the last wave. A name
// without data (a default-constructed string_view) stands for "no name": nothing changes. An empty
// name is remembered and plays nothing; so is any name while the sounds are muted.
void playWave(AppState& state, std::string_view name);

// Remembers the name as the last wave and plays it on a thread of its own; returns at once.
void playWaveAsync(AppState& state, std::string_view name);

// Plays interleaved 16-bit samples of `channels` channels at `rate` frames per second to their end on
// the calling thread, the way a wave plays: the same device, the same muting, cut short by `stop`
// (the token of the helper thread it runs on). Silent on every failure.
void playSamples(AppState& state, std::stop_token stop, std::span<const int16_t> samples, int channels, int rate);

}  // namespace rv
