// Speaking callers: the sentence each kind of caller gets, and a call announced aloud through real
// eSpeak NG and real ALSA into a file sink. HOME points at a folder whose .asoundrc routes the
// default PCM to ALSA's file plugin over the null device, appending (through a pipe to cat), so a
// ring wave and the speech after it both show in the one file. ALSA reads its configuration once
// per process, so HOME is set before the first sound and kept for the whole process.

#include "calls/call_handling.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calls/caller_block.h"
#include "fake_ui_bridge.h"
#include "media/speech.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/directory.h"
#include "state/text.h"
#include "test_support.h"
#include "wave_file.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::asBytes;

TEST(SpokenAnnouncement, EachKindOfCallerHasItsSentence) {
    struct Case {
        const char* name;
        const char* listed;
        const char* received;
        const char* number;
        const char* said;
    } cases[] = {
        {"listed: the directory's name", "John Doe", "DOE JOHN", "5550142", "Call from John Doe"},
        {"unlisted with a name", "", "DOE JOHN", "5550142", "Call from DOE JOHN"},
        {"unlisted, number only, digit by digit", "", "", "5550142", "Call from 5 5 5 0 1 4 2"},
        {"number with punctuation", "", "", "+1 (555) 010-0142", "Call from 1 5 5 5 0 1 0 0 1 4 2"},
        {"private", "", "", "P", "Private call"},
        {"out of area", "", "", "O", "Out of area call"},
        {"private, but a name came", "", "ACME INC", "P", "Call from ACME INC"},
        {"nothing at all", "", "", "", "Call without caller ID"},
        {"no digits in the number", "", "", "UNKNOWN", "Call without caller ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spokenAnnouncement(c.listed, c.received, c.number), c.said);
    }
}

constexpr int kRate = 22050;

// The process's sound sink: created once, before any ALSA call, appending.
const fs::path& soundHome() { return test::soundSinkHome(/*appending=*/true); }

fs::path sinkPath() { return soundHome() / "sink.raw"; }

// Half a second of mono samples that differ from frame to frame.
std::vector<int16_t> ringSamples() {
    std::vector<int16_t> s(kRate / 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
    return s;
}

CallerBlock numberBlock(const char* number) {
    CallerBlock b;
    b.open = true;
    b.hasNumber = true;
    setText(b.number, number);
    return b;
}

// eSpeak NG's output varies by a few samples from one synthesis to the next, so the sink's speech is
// compared with a synthesis of the same sentence made here: within 2 % of its length, and far from
// the ring wave's.
void expectSpeechOfLength(std::size_t bytes, const std::string& sentence) {
    const SpeechSamples reference = synthesizeSpeech(sentence, "");
    ASSERT_EQ(reference.rate, kRate) << "eSpeak NG's voices speak at 22050 Hz";
    const double expected = static_cast<double>(reference.samples.size() * sizeof(int16_t));
    EXPECT_NEAR(static_cast<double>(bytes), expected, expected * 0.02) << sentence;
}

class SpokenCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { soundHome(); }
    void SetUp() override {
        pinWallClockForTesting(test::fixedMoment());
        fs::remove(sinkPath());
        fs::create_directory(dir_.path() / "wav");
        ASSERT_TRUE(test::writeWave(dir_.path() / "wav/ring.wav", ringSamples(), kRate, 1));
        setText(state_.ringWaves[state_.ringWaveCount++], "ring.wav");
        state_.ui = &ui_;
    }
    void TearDown() override {
        state_.helpers.stopAll();
        pinWallClockForTesting(0);
    }
    std::string log() const { return test::readFile(dir_ / "log.txt"); }

    test::TempDir dir_;
    test::FakeUiBridge ui_;
    AppState state_;
};

const std::string kLine = "12/15 14:03" + std::string(20, ' ') + "5550142    \n";

// Speak = Enabled: no ring wave, the announcement spoken instead. The log line and the banner are
// done when announceCaller returns, while the speech is still being played (it lasts seconds).
TEST_F(SpokenCall, AnUnlistedCallerIsSpokenInsteadOfTheRingWaveAndNothingWaitsForIt) {
    state_.speakMode = kSpeakEnabled;
    announceCaller(state_, numberBlock("5550142"));
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_EQ(log(), kLine);
    EXPECT_EQ(ui_.posted(), std::vector<WorkerCommand>{WorkerCommand::CallerUpdate});
    EXPECT_STREQ(state_.lastSpeech, "Call from 5 5 5 0 1 4 2");

    // A sound's playback lasts its own length: when it ends, well over half the speech's length has
    // passed since the call was handled, so the line and the banner did not wait for it.
    state_.helpers.joinAll();
    const double afterReturn = std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count();
    const std::string sink = test::readFile(sinkPath());
    const double speechSeconds = static_cast<double>(sink.size()) / sizeof(int16_t) / kRate;
    EXPECT_GT(afterReturn, speechSeconds / 2) << "the speech still played when the call was handled";
    EXPECT_EQ(sink.find(asBytes(ringSamples())), std::string::npos) << "the ring wave did not play";
    expectSpeechOfLength(sink.size(), "Call from 5 5 5 0 1 4 2");
}

// The other modes, and the callers the speech is for, in one table: the sink holds exactly the ring
// wave's frames, then speech of the expected sentence's length, or nothing more.
TEST_F(SpokenCall, ModesAndCallersDecideWhatIsHeard) {
    struct Case {
        const char* name;
        int32_t mode;
        bool muted;
        const char* listedWave;  // John Doe at 5550100 is listed with this wave ("" none), or null
        int rings;  // rings before the block; two rings and no block are a call without caller ID
        const char* number;
        std::string sound;   // the bytes the sink starts with
        const char* spoken;  // the sentence heard after them, or null for none
        const char* lastSpeech;
    } cases[] = {
        {"disabled: the ring wave alone", kSpeakDisabled, false, nullptr, 0, "5550142", asBytes(ringSamples()), nullptr, ""},
        {"after the ring wave", kSpeakAfterRing, false, nullptr, 0, "5550142", asBytes(ringSamples()), "Call from 5 5 5 0 1 4 2",
         "Call from 5 5 5 0 1 4 2"},
        {"private caller", kSpeakEnabled, false, nullptr, 0, "P", "", "Private call", "Private call"},
        {"out of area", kSpeakEnabled, false, nullptr, 0, "O", "", "Out of area call", "Out of area call"},
        {"no caller ID at the second ring", kSpeakEnabled, false, nullptr, 2, nullptr, "", "Call without caller ID",
         "Call without caller ID"},
        {"listed without a wave: the directory's name", kSpeakEnabled, false, "", 0, "5550100", "",
         "Call from John Doe", "Call from John Doe"},
        {"listed with a wave: the wave, no speech", kSpeakAfterRing, false, "ring.wav", 0, "5550100",
         asBytes(ringSamples()), nullptr, ""},
        {"muted: nothing heard, the sentence remembered", kSpeakEnabled, true, nullptr, 0, "5550142", "", nullptr,
         "Call from 5 5 5 0 1 4 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(sinkPath());
        setText(state_.lastSpeech, "");
        state_.speakMode = c.mode;
        state_.flags.assign(flag::muteSounds, c.muted);
        std::vector<NameEntry> listed;
        if (c.listedWave) {
            NameEntry john;
            setText(john.name, "John Doe");
            setText(john.phoneNumber, "5550100");
            if (*c.listedWave) setText(john.waveFiles[john.waveCount++], c.listedWave);
            listed.push_back(john);
        }
        replaceEntries(state_.directory, listed);
        for (int i = 0; i < c.rings; ++i) handleRing(state_);
        if (c.number) announceCaller(state_, numberBlock(c.number));
        state_.helpers.joinAll();
        endCall(state_);

        const std::string sink = test::readFile(sinkPath());
        EXPECT_STREQ(state_.lastSpeech, c.lastSpeech);
        ASSERT_GE(sink.size(), c.sound.size());
        EXPECT_EQ(sink.substr(0, c.sound.size()), c.sound);
        if (c.spoken) expectSpeechOfLength(sink.size() - c.sound.size(), c.spoken);
        else EXPECT_EQ(sink.size(), c.sound.size());
    }
}

}  // namespace
}  // namespace rv
