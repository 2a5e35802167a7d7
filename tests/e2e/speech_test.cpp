// A caller spoken through the whole program: build/ringvane offscreen with Speak = Enabled, the
// simulated modem placing a call from an unlisted number, ALSA's file plugin as the sound card. The
// file plugin starts its file afresh at every sound, so after the call the sink holds the speech.
// (That the log line does not wait for the speech is shown in tests/calls/speech_test.cpp, where the
// end of the speech's playback can be seen; the file plugin takes a whole sound at once.)

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "media/speech.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

const std::string kSetup =
    "Port\t\t\t= \"./modem\"\n"
    "LockDir\t\t= \".\"\n"
    "ModemInitString\t= \"AT\"\n"
    "Pager\t\t\t= Disabled\n"
    "RingWav\t\t= \"ring.wav\"\n"
    "Speak\t\t\t= Enabled\n"
    "SpeechVoice\t\t= \"en-us\"\n";

std::size_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

TEST(SpokenCaller, AnUnlistedNumberIsSpokenInsteadOfTheRingWave) {
    ProgramSite site;
    site.write("SETUP.INI", kSetup);
    const std::vector<int16_t> ring = samples(5512, 1);  // a quarter second
    ASSERT_TRUE(writeWave(site.work() / "wav/ring.wav", ring));

    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();
    EXPECT_EQ(readFile(site.sink()), asBytes(ring)) << "the first ring wave plays once, before the modem is set up";

    // The speech eSpeak NG makes of the sentence: its length varies by a few samples a synthesis.
    const SpeechSamples reference = synthesizeSpeech("Call from 5 5 5 0 1 9 9", "en-us");
    ASSERT_EQ(reference.rate, 22050);
    const double speechBytes = static_cast<double>(reference.samples.size() * sizeof(int16_t));
    ASSERT_GT(speechBytes, 22050 * 2 * 1.0) << "more than a second of speech";

    const fs::path log = site.work() / "log.txt";
    const std::time_t called = std::time(nullptr);
    ASSERT_TRUE(modem.play("unlisted_call.txt"));
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).ends_with("\n"); })) << monitor.output();
    const std::vector<std::string> stamps = stampsBetween(kLogStamp, called, std::time(nullptr));
    const std::string logText = readFile(log);
    EXPECT_EQ(logText, stampOf(logText, stamps) + std::string(19, ' ') + "5550199    \n");

    // The speech plays to its end: the sink grows to the speech's length, give or take 2 %, and no
    // further.
    ASSERT_TRUE(waitUntil(kPatience, [&] { return static_cast<double>(sizeOf(site.sink())) > speechBytes * 0.98; }))
        << sizeOf(site.sink()) << " bytes in the sink";
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(static_cast<double>(sizeOf(site.sink())), speechBytes, speechBytes * 0.02);
    EXPECT_EQ(readFile(site.sink()).find(asBytes(ring)), std::string::npos) << "no ring wave for this caller";
}

}  // namespace
}  // namespace rv::e2e
