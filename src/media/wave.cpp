// Wave playback: libsndfile decodes, ALSA's "default" PCM plays. Samples made in memory (speech)
// take the same path from the decoded frames on.
//
// Design:
// - One sound = one call of playFile on one thread: the caller's thread for playWave, a playback
//   thread of its own for playWaveAsync. Each playback has its own buffers; nothing is shared
//   between sounds except the registry below.
// - Frames are decoded as native 16-bit integers (libsndfile scales float files) and written to a
//   non-blocking PCM, waiting for room with snd_pcm_wait in short steps. After the last frame the
//   stream drains; then the call waits until the sound's duration has passed since the first write,
//   because sinks such as ALSA's null device swallow everything at once and would otherwise let a
//   "play to its end" return early.
// - Every wait has a bound: the sound's own length plus a few seconds of slack, so a device that
//   stops taking frames cannot hold the modem thread for ever.
// - The state record's helper registry holds the playback threads (joined, never detached) and
//   lists the sounds playing on callers' threads as guests, so that stopping the helpers cuts every
//   sound short: a stopped sound drops what the device still holds and returns at once.
// - Muting (flag::muteSounds) is looked at before a sound starts and at every step of its playback:
//   a muted monitor plays nothing, and muting while a sound plays cuts it short like a stop does.
// - Every failure is silent, and ALSA's own error printing is switched off once per process.

#include "media/wave.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "state/text.h"
#include "platform/asset_path.h"
#include "platform/stop_poll.h"

namespace rv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr sf_count_t kChunkFrames = 4096;
constexpr unsigned kLatencyUs = 500000;             // device buffer asked of ALSA
constexpr auto kSlack = std::chrono::seconds(5);    // beyond the sound's own length
constexpr int kWaitStepMs = 50;

// What ends a sound before its end: a stop request (shut-down, tests) or the user muting the sounds.
struct Interrupt {
    std::stop_token stop;
    const FlagWord& flags;
    bool now() const { return stop.stop_requested() || flags.test(flag::muteSounds); }
};

// Sleeps until `deadline` in short steps; false when interrupted first.
bool sleepUntilUninterrupted(Clock::time_point deadline, const Interrupt& interrupt) {
    for (;;) {
        if (interrupt.now()) return false;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        const auto step = std::min<Clock::duration>(left, std::chrono::milliseconds(kWaitStepMs));
        sleepUnlessStopped(interrupt.stop, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    }
}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(ignoreAlsaMessage); });
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

struct PcmCloser {
    void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Writes `frames` interleaved frames. Sets `firstWrite` at the first frames the device accepts.
// False when stopped, past the deadline or on an error the stream cannot recover from.
bool writeFrames(snd_pcm_t* pcm, const short* data, sf_count_t frames, int channels,
                 const Interrupt& interrupt, Clock::time_point deadline,
                 std::optional<Clock::time_point>& firstWrite) {
    while (frames > 0) {
        if (interrupt.now() || Clock::now() >= deadline) return false;
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm, kWaitStepMs);
            continue;
        }
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        if (n > 0 && !firstWrite) firstWrite = Clock::now();
        data += n * channels;
        frames -= n;
    }
    return true;
}

// Waits for a draining stream to play out what the device holds.
void drainStream(snd_pcm_t* pcm, const Interrupt& interrupt, Clock::time_point deadline) {
    snd_pcm_drain(pcm);  // non-blocking: starts draining and returns
    while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
        if (interrupt.now() || Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Plays `totalFrames` frames of `channels` 16-bit samples at `rate`, taken from `read` a chunk at a
// time (read fills up to kChunkFrames frames and returns how many; 0 at the end), to their end unless
// interrupted. The one playback path: waves from files and speech from memory both come here.
template <class Read>
void playStream(int channels, int rate, long long totalFrames, Read read, const Interrupt& interrupt) {
    if (channels <= 0 || rate <= 0 || totalFrames <= 0 || interrupt.now()) return;
    const auto length = std::chrono::microseconds(
        static_cast<long long>(static_cast<double>(totalFrames) * 1e6 / rate));
    const auto deadline = Clock::now() + length + kSlack;

    silenceAlsa();
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    Pcm pcm(raw);
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1, kLatencyUs) < 0)
        return;

    std::vector<short> buffer(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels));
    std::optional<Clock::time_point> firstWrite;
    sf_count_t played = 0;
    for (;;) {
        sf_count_t got = read(buffer.data());
        if (got <= 0) break;
        if (!writeFrames(pcm.get(), buffer.data(), got, channels, interrupt, deadline, firstWrite)) {
            snd_pcm_drop(pcm.get());
            return;
        }
        played += got;
    }
    if (!firstWrite) return;

    drainStream(pcm.get(), interrupt, deadline);
    if (interrupt.now()) {
        snd_pcm_drop(pcm.get());
        return;
    }
    const auto playedLength = std::chrono::microseconds(
        static_cast<long long>(static_cast<double>(played) * 1e6 / rate));
    sleepUntilUninterrupted(*firstWrite + playedLength, interrupt);
}

void playFile(const std::string& path, const Interrupt& interrupt) {
    if (interrupt.now()) return;
    SF_INFO info{};
    SndFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return;
    playStream(info.channels, info.samplerate, info.frames,
               [&](short* out) { return sf_readf_short(file.get(), out, kChunkFrames); }, interrupt);
}

void playMemory(std::span<const int16_t> samples, int channels, int rate, const Interrupt& interrupt) {
    if (channels <= 0) return;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    sf_count_t at = 0;
    playStream(channels, rate, frames, [&](short* out) {
        const sf_count_t n = std::min(kChunkFrames, frames - at);
        std::copy_n(samples.data() + at * channels, n * channels, out);
        at += n;
        return n;
    }, interrupt);
}

void rememberWave(AppState& state, std::string_view name) {
    std::lock_guard lock(state.textMutex);
    setText(state.lastWave, name);
}

}  // namespace

void playWave(AppState& state, std::string_view name) {
    if (name.data() == nullptr) return;
    rememberWave(state, name);
    if (name.empty() || state.flags.test(flag::muteSounds)) return;
    HelperThreads::Guest sound(state.helpers);
    playFile(assetPath(kWaveFolder, name), Interrupt{sound.token(), state.flags});
}

void playSamples(AppState& state, std::stop_token stop, std::span<const int16_t> samples, int channels, int rate) {
    playMemory(samples, channels, rate, Interrupt{stop, state.flags});
}

void playWaveAsync(AppState& state, std::string_view name) {
    rememberWave(state, name);
    if (name.empty() || state.flags.test(flag::muteSounds)) return;
    // No thread, no sound: silent like every other playback failure. The helpers end before the
    // record's flags go away (AppState::helpers is its last field).
    auto play = [path = assetPath(kWaveFolder, name), &flags = state.flags](std::stop_token stop) {
        playFile(path, Interrupt{stop, flags});
    };
    state.helpers.start("rv-sound", std::move(play));
}

}  // namespace rv
