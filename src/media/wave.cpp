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
// - The registry holds the playback threads (joined, never detached) and the stop sources of the
//   sounds playing on callers' threads. Its mutex guards only those two lists; no sound plays while
//   it is held. stopPlayback requests stop on everything listed; a stopped sound drops what the
//   device still holds and returns at once.
// - Every failure is silent, and ALSA's own error printing is switched off once per process.

#include "media/wave.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/text.h"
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

class PlaybackRegistry {
public:
    // A sound on a caller's thread: listed while it plays so that stopPlayback can cut it short.
    class CallerSound {
    public:
        explicit CallerSound(PlaybackRegistry& r) : registry_(r) {
            std::lock_guard lock(registry_.mutex_);
            it_ = registry_.callerSounds_.emplace(registry_.callerSounds_.end());
            token_ = it_->get_token();
        }
        ~CallerSound() {
            std::lock_guard lock(registry_.mutex_);
            registry_.callerSounds_.erase(it_);
        }
        CallerSound(const CallerSound&) = delete;
        CallerSound& operator=(const CallerSound&) = delete;
        std::stop_token token() const { return token_; }

    private:
        PlaybackRegistry& registry_;
        std::list<std::stop_source>::iterator it_;
        std::stop_token token_;
    };

    void startThread(std::string path) {
        std::list<Worker> finished = takeWorkers(/*onlyFinished=*/true);
        finished.clear();  // already ended: joining them is immediate
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::jthread thread([path = std::move(path), done](std::stop_token stop) {
                playFile(path, stop);
                done->store(true, std::memory_order_release);
            });
            std::lock_guard lock(mutex_);
            workers_.push_back(Worker{std::move(thread), std::move(done)});
        } catch (const std::system_error&) {
            // No thread, no sound: silent like every other playback failure.
        }
    }

    void joinAll() {
        std::list<Worker> all = takeWorkers(false);
        for (Worker& w : all) w.thread.join();
    }

    void stopAll() {
        std::list<Worker> all;
        {
            std::lock_guard lock(mutex_);
            for (std::stop_source& s : callerSounds_) s.request_stop();
            for (Worker& w : workers_) w.thread.request_stop();
            all.swap(workers_);
        }
        for (Worker& w : all) w.thread.join();
    }

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::list<Worker> takeWorkers(bool onlyFinished) {
        std::list<Worker> out;
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (!onlyFinished || it->done->load(std::memory_order_acquire)) out.splice(out.end(), workers_, it);
            it = next;
        }
        return out;
    }

    std::mutex mutex_;
    std::list<std::stop_source> callerSounds_;
    std::list<Worker> workers_;
};

PlaybackRegistry& registry() {
    static PlaybackRegistry r;
    return r;
}

void rememberWave(AppState& state, std::string_view name) {
    std::lock_guard lock(state.textMutex);
    setText(state.lastWave, name);
}

}  // namespace

std::string resolveWavePath(std::string_view name) {
    bool asGiven = (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
                   (name.size() >= 2 && name[1] == ':');
    if (asGiven) return std::string(name);
    std::string path = "wav/";
    for (char c : name) path += (c == '\\') ? '/' : c;
    return path;
}

int playWave(AppState& state, std::string_view name) {
    if (name.data() == nullptr) return 0;
    rememberWave(state, name);
    if (name.empty()) return 0;
    PlaybackRegistry::CallerSound sound(registry());
    playFile(resolveWavePath(name), sound.token());
    return 0;
}

int playWaveAsync(AppState& state, std::string_view name) {
    rememberWave(state, name);
    if (name.empty()) return 0;
    registry().startThread(resolveWavePath(name));
    return 0;
}

void waitForPlayback() { registry().joinAll(); }

void stopPlayback() { registry().stopAll(); }

}  // namespace rv
