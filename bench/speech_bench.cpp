// How long eSpeak NG takes to synthesize each announcement into memory, and how long the speech it
// makes lasts: the synthesis runs on a helper thread before the speech starts, so it is the delay
// from the caller's wave (or the log line) to the first spoken sound.

#include <benchmark/benchmark.h>

#include <string>

#include "media/speech.h"

namespace {

void synthesize(benchmark::State& state, const std::string& sentence) {
    double seconds = 0;
    for (auto _ : state) {
        const rv::SpeechSamples speech = rv::synthesizeSpeech(sentence, "en-us");
        benchmark::DoNotOptimize(speech.samples.data());
        if (speech.rate > 0) seconds = static_cast<double>(speech.samples.size()) / speech.rate;
    }
    state.counters["speech_s"] = seconds;
}

BENCHMARK_CAPTURE(synthesize, CallFromName, std::string("Call from John Doe"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, CallFromDigits, std::string("Call from 5 5 5 0 1 4 2"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(synthesize, PrivateCall, std::string("Private call"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
