// Wave playback: libsndfile decodes, ALSA's "default" PCM plays.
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
// - Every failure is silent, and ALSA's own error printing is switched off once per process.

#include "media/wave.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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
                 std::stop_token stop, Clock::time_point deadline,
                 std::optional<Clock::time_point>& firstWrite) {
    while (frames > 0) {
        if (stop.stop_requested() || Clock::now() >= deadline) return false;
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
void drainStream(snd_pcm_t* pcm, std::stop_token stop, Clock::time_point deadline) {
    snd_pcm_drain(pcm);  // non-blocking: starts draining and returns
    while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
        if (stop.stop_requested() || Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void playFile(const std::string& path, std::stop_token stop) {
    SF_INFO info{};
    SndFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0) return;

    const auto length = std::chrono::microseconds(
        static_cast<long long>(static_cast<double>(info.frames) * 1e6 / info.samplerate));
    const auto deadline = Clock::now() + length + kSlack;

    silenceAlsa();
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    Pcm pcm(raw);
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                           1, kLatencyUs) < 0)
        return;

    std::vector<short> buffer(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(info.channels));
    std::optional<Clock::time_point> firstWrite;
    sf_count_t played = 0;
    for (;;) {
        sf_count_t got = sf_readf_short(file.get(), buffer.data(), kChunkFrames);
        if (got <= 0) break;
        if (!writeFrames(pcm.get(), buffer.data(), got, info.channels, stop, deadline, firstWrite)) {
            snd_pcm_drop(pcm.get());
            return;
        }
        played += got;
    }
    if (!firstWrite) return;

    drainStream(pcm.get(), stop, deadline);
    if (stop.stop_requested()) {
        snd_pcm_drop(pcm.get());
        return;
    }
    const auto playedLength = std::chrono::microseconds(
        static_cast<long long>(static_cast<double>(played) * 1e6 / info.samplerate));
    sleepUntilUnlessStopped(*firstWrite + playedLength, stop);
}

void rememberWave(AppState& state, std::string_view name) {
    std::lock_guard lock(state.textMutex);
    setText(state.lastWave, name);
}

}  // namespace

int playWave(AppState& state, std::string_view name) {
    if (name.data() == nullptr) return 0;
    rememberWave(state, name);
    if (name.empty()) return 0;
    HelperThreads::Guest sound(state.helpers);
    playFile(assetPath(kWaveFolder, name), sound.token());
    return 0;
}

int playWaveAsync(AppState& state, std::string_view name) {
    rememberWave(state, name);
    if (name.empty()) return 0;
    // No thread, no sound: silent like every other playback failure.
    state.helpers.start([path = assetPath(kWaveFolder, name)](std::stop_token stop) { playFile(path, stop); });
    return 0;
}

}  // namespace rv
