// libFuzzer target: any bytes as the modem's output, through line assembly and the caller-message
// parser into call handling.
//
// Call handling plays waves and may hang the line up; neither may slow the runs down, and neither
// is changed for the fuzzer. The record is set up so that they stay cheap:
// - the directory holds a few callers (number patterns with '?', name fragments, wave names), none
//   with BlockCall and none with a program, so no hang-up (2.6 s) and no helper thread happens;
// - every wave name (callers', ring waves, noid.wav) names a file that does not exist in the scratch
//   directory, so playback gives up before it opens a device; ALSA's default device is the null
//   plugin all the same;
// - tracing is on, into a small memory stream, so the trace path runs without a system call a byte;
// - the wall clock is pinned, so the same input always gives the same texts.
// The end of the input stands for the modem falling silent and then either the end-of-call timer
// (endCall, when it was left running) or, when the input's last byte is odd, the monitor being shut
// down in the middle of the call (endCallAtExit, which logs a block still being gathered silently).
//
// One record serves every input. A fresh one per input would allocate and clear a 500-entry
// directory each time, which alone held the target to about 300 runs a second; instead everything
// the modem thread's path can change is put back to its start-up value before each input
// (resetCall), and each input gets a line assembly of its own. A field that call handling starts to
// change must be added there, or inputs stop being independent of each other.
//
// After each input the record is checked for what no byte stream may break: every text field still
// terminated inside its capacity, the pending line and the rotation indexes in range. ASan cannot see
// an overrun from one field into the next inside the record; these checks can.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "calls/call_handling.h"
#include "calls/caller_block.h"
#include "state/directory.h"
#include "calls/modem_input.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "state/text.h"
#include "fuzz_support.h"
#include "platform/clock.h"

namespace {

using rv::fuzz::require;
using rv::fuzz::terminated;

// Runs between two truncations of log.txt: call handling appends to it at nearly every line.
constexpr unsigned kRunsPerLogTruncation = 512;

// Friday 15 December 1995, 14:03:07 UTC.
constexpr std::time_t kPinnedMoment = 819036187;

struct Caller {
    const char* name;
    const char* number;
    const char* matchName;
    const char* waves[3];
};

// Listed callers, as a NAME.INI would give them.
constexpr Caller kCallers[] = {
    {"Smith, John", "555????", "SMITH", {"smith1.wav", "smith2.wav", nullptr}},
    {"Sales line", "800???????", "", {nullptr, nullptr, nullptr}},
    {"Doe", "5550142", "DOE JOHN", {"doe.wav", nullptr, nullptr}},
    {"Any", "?", "A", {"a1.wav", "a2.wav", "a3.wav"}},
};

constexpr const char* kRingWaves[] = {"ring1.wav", "ring2.wav"};

void fillDirectory(rv::AppState& state) {
    for (const Caller& c : kCallers) {
        rv::NameEntry e;
        rv::setText(e.name, c.name);
        rv::setText(e.phoneNumber, c.number);
        rv::setText(e.matchName, c.matchName);
        for (const char* w : c.waves) {
            if (w != nullptr) rv::setText(e.waveFiles[e.waveCount++], w);
        }
        rv::setText(e.bmpFile, "caller.bmp");
        rv::commitEntry(state.directory, e);
    }
    for (const char* w : kRingWaves) rv::setText(state.ringWaves[state.ringWaveCount++], w);
}

// The record of a monitor that has read its configuration: made once.
rv::AppState& listedState() {
    static rv::AppState state;
    fillDirectory(state);
    static char traceBuffer[4096];
    state.traceFile = fmemopen(traceBuffer, sizeof traceBuffer, "w");
    rv::fuzz::require(state.traceFile != nullptr, "the trace stream opens");
    return state;
}

template <std::size_t N>
void clearText(char (&field)[N]) {
    std::memset(field, 0, N);
}

// Puts back everything line assembly and call handling change to the values a record has at
// start-up, so that each input starts where the first one did.
void resetCall(rv::AppState& state) {
    state.flags.clear(~0u);
    state.flags.set(rv::flag::startUp);
    state.ringWaveNext = 0;
    state.callerBlock = rv::CallerBlock{};
    {
        std::lock_guard lock(state.textMutex);
        state.ringCount = 0;
        state.ringTimerOn = false;
        clearText(state.callWave);
        clearText(state.callNumber);
        clearText(state.callName);
        clearText(state.callBmp);
        clearText(state.displayTime);
        clearText(state.lastWave);
        clearText(state.displayName);
        clearText(state.displayInfo);
        rv::setText(state.displayName, rv::kBannerStartText);
        rv::setText(state.displayInfo, rv::kBannerStartText);
    }
    {
        std::lock_guard lock(state.pageMutex);
        clearText(state.pageText);
    }
    auto table = state.directory.snapshot();
    for (rv::NameEntry& e : table->entries) e.waveNext = 0;
    std::rewind(state.traceFile);
}

void checkRecord(rv::AppState& state, const rv::LineAssembly& input) {
    require(input.pending().size() <= rv::LineAssembly::kMaxLength, "the pending line within its limit");
    {
        std::lock_guard lock(state.textMutex);
        require(terminated(state.callWave), "callWave terminated");
        require(terminated(state.callNumber), "callNumber terminated");
        require(terminated(state.callName), "callName terminated");
        require(terminated(state.callBmp), "callBmp terminated");
        require(terminated(state.displayName), "displayName terminated");
        require(terminated(state.displayTime), "displayTime terminated");
        require(terminated(state.displayInfo), "displayInfo terminated");
        require(terminated(state.lastWave), "lastWave terminated");
        require(state.ringCount >= 0, "ringCount not negative");
    }
    {
        std::lock_guard lock(state.pageMutex);
        require(terminated(state.pageText), "pageText terminated");
    }
    require(state.ringWaveNext >= 0 && state.ringWaveNext < state.ringWaveCount, "ringWaveNext in range");
    require(terminated(state.callerBlock.number) && terminated(state.callerBlock.name), "block texts terminated");
    require(!state.callerBlock.open, "no block left open once the modem fell silent");
    auto table = state.directory.snapshot();
    require(table->entries.size() == std::size(kCallers), "directory unchanged");
    for (const rv::NameEntry& e : table->entries) {
        require(e.waveCount == 0 ? e.waveNext == 0 : (e.waveNext >= 0 && e.waveNext < e.waveCount),
                "an entry's waveNext in range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rv::fuzz::silenceSound();
    rv::fuzz::fixTimeZone();
    rv::pinWallClockForTesting(kPinnedMoment);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rv::AppState& state = listedState();
    static unsigned runs = 0;

    const rv::fuzz::ScratchDir& dir = rv::fuzz::scratch();
    auto inside = dir.enter();
    if (++runs % kRunsPerLogTruncation == 0) dir.truncateFile("log.txt");

    resetCall(state);
    rv::LineAssembly input(state);
    for (std::size_t i = 0; i < size; ++i) input.take(data[i]);
    if (size > 0 && (data[size - 1] & 1) != 0) {
        rv::endCallAtExit(state);
    } else {
        rv::announceQuietBlock(state, rv::quietBlockDeadline(state));
        if (state.ringTimerOn) rv::endCall(state);
    }

    checkRecord(state, input);
    return 0;
}
