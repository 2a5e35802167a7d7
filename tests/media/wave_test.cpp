// Wave playback through real ALSA into a file sink: HOME points at a folder whose .asoundrc routes
// the default PCM to ALSA's file plugin over the null device, so the test sees exactly which frames
// were played. ALSA reads its configuration once per process, so HOME is set before the first sound
// and kept for the whole process.

#include "media/wave.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "test_support.h"
#include "wave_file.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::asBytes;

constexpr int kRate = 22050;
constexpr int kChannels = 2;

// The process's sound sink: created once, before any ALSA call.
const fs::path& soundHome() { return test::soundSinkHome(); }

fs::path sinkPath() { return soundHome() / "sink.raw"; }

// Interleaved 16-bit samples that differ from frame to frame, so a lost or repeated chunk shows.
std::vector<int16_t> testSamples(int frames) {
    std::vector<int16_t> s(static_cast<std::size_t>(frames) * kChannels);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
    return s;
}

// A test sound of this file's rate and channels at `path`.
void writeWave(const fs::path& path, const std::vector<int16_t>& samples) {
    ASSERT_TRUE(test::writeWave(path, samples, kRate, kChannels)) << path;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class WavePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { soundHome(); }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(soundHome(), ec);
    }
    void SetUp() override {
        fs::create_directory(dir_.path() / "wav");
        fs::remove(sinkPath());
    }
    void TearDown() override { state_.helpers.stopAll(); }

    test::TempDir dir_;
    AppState state_;
};

TEST_F(WavePlayback, BlocksForTheSoundsLengthAndDeliversEveryFrame) {
    const std::vector<int16_t> samples = testSamples(kRate);  // one second
    writeWave(dir_ / "wav/tone.wav", samples);

    auto start = std::chrono::steady_clock::now();
    playWave(state_, "tone.wav");
    double took = secondsSince(start);

    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(test::readFile(sinkPath()), asBytes(samples));
    EXPECT_STREQ(state_.lastWave, "tone.wav");
}

TEST_F(WavePlayback, FilesThatCannotPlayAreRememberedButNothingReachesTheDevice) {
    test::writeFile(dir_ / "wav/notes.wav", "this is not a sound\n");
    fs::create_directory(dir_ / "wav/folder.wav");
    struct Case {
        const char* name;
        const char* wave;
    } cases[] = {
        {"missing file", "missing.wav"},
        {"text file", "notes.wav"},
        {"a folder", "folder.wav"},
        {"empty name", ""},
        {"absolute path to nothing", "/nonexistent/ring.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(state_.lastWave, "previous.wav");
        playWave(state_, c.wave);
        EXPECT_STREQ(state_.lastWave, c.wave);
        EXPECT_FALSE(fs::exists(sinkPath()));
    }
}

TEST_F(WavePlayback, NoNameChangesNothing) {
    setText(state_.lastWave, "previous.wav");
    playWave(state_, std::string_view());
    EXPECT_STREQ(state_.lastWave, "previous.wav");
}

TEST_F(WavePlayback, AsyncReturnsBeforeTheSoundEndsAndPlaysItWhole) {
    const std::vector<int16_t> samples = testSamples(kRate);
    writeWave(dir_ / "wav/tone.wav", samples);

    auto start = std::chrono::steady_clock::now();
    playWaveAsync(state_, "tone.wav");
    EXPECT_LT(secondsSince(start), 0.9);  // it did not wait for the one-second sound
    EXPECT_STREQ(state_.lastWave, "tone.wav");

    state_.helpers.joinAll();
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_EQ(test::readFile(sinkPath()), asBytes(samples));
}

TEST_F(WavePlayback, StopCutsLongSoundsShortOnEveryThread) {
    writeWave(dir_ / "wav/long.wav", testSamples(kRate * 20));
    struct Case {
        const char* name;
        bool async;
    } cases[] = {{"playing on the caller's thread", false}, {"playing on a playback thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(sinkPath());
        auto start = std::chrono::steady_clock::now();
        std::jthread caller;
        if (c.async) {
            playWaveAsync(state_, "long.wav");
        } else {
            caller = std::jthread([this] { playWave(state_, "long.wav"); });
        }
        while (!fs::exists(sinkPath()) && secondsSince(start) < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(sinkPath()));  // the sound had started
        state_.helpers.stopAll();
        if (caller.joinable()) caller.join();
        EXPECT_LT(secondsSince(start), 10.0);  // far less than the 20 s the sound lasts
    }
}

// Muted, a call's sound and a chosen one play nothing but are still remembered; muting while a sound
// plays cuts it short on either kind of thread, and unmuting lets the next sound play again.
TEST_F(WavePlayback, MutedSoundsPlayNothingAndMutingCutsAPlayingSoundShort) {
    writeWave(dir_ / "wav/tone.wav", testSamples(kRate / 4));
    writeWave(dir_ / "wav/long.wav", testSamples(kRate * 20));
    state_.flags.set(flag::muteSounds);
    playWave(state_, "tone.wav");
    EXPECT_STREQ(state_.lastWave, "tone.wav");
    playWaveAsync(state_, "long.wav");
    EXPECT_STREQ(state_.lastWave, "long.wav");
    state_.helpers.joinAll();
    EXPECT_FALSE(fs::exists(sinkPath())) << "nothing reached the device";

    state_.flags.clear(flag::muteSounds);
    struct Case {
        const char* name;
        bool async;
    } cases[] = {{"playing on the caller's thread", false}, {"playing on a playback thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.flags.clear(flag::muteSounds);
        fs::remove(sinkPath());
        auto start = std::chrono::steady_clock::now();
        std::jthread caller;
        if (c.async) playWaveAsync(state_, "long.wav");
        else caller = std::jthread([this] { playWave(state_, "long.wav"); });
        while (!fs::exists(sinkPath()) && secondsSince(start) < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(sinkPath()));  // the sound had started
        state_.flags.set(flag::muteSounds);
        if (caller.joinable()) caller.join();
        state_.helpers.joinAll();
        EXPECT_LT(secondsSince(start), 5.0) << "far less than the 20 s the sound lasts";
    }
}

}  // namespace
}  // namespace rv
