// libFuzzer target: any bytes as a configuration file, read into a fresh state record, then the
// record written back as SETUP.INI and NAME.INI.
//
// The same reader takes both files and every key is accepted in either, so one target covers both.
// Syntax errors go to errlog.txt in the scratch directory, which is emptied every few hundred runs.
// The writers run on whatever the reader made of the input (odd window states, parity codes, stop
// bits, schedule times), which a hand-written configuration file rarely reaches.
//
// One record serves every input, put back before each input to what a fresh record holds
// (resetSettings): the settings through kSettings, which covers every setting the reader can set, and
// the lists and the directory, which the reader fills besides.
//
// After reading, the record is checked for what no file may break: every text field terminated
// inside its capacity and every list within its bounds. ASan cannot see an overrun from one field
// into the next inside the record; these checks can.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/config_files.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "fuzz_support.h"
#include "platform/clock.h"

namespace {

using rv::fuzz::require;
using rv::fuzz::terminated;

constexpr unsigned kRunsPerLogTruncation = 512;
constexpr std::time_t kPinnedMoment = 819036187;  // Friday 15 December 1995, 14:03:07 UTC

// Where the writers put their files: beside the input, under names the reader is not given.
constexpr const char* kSetupOut = "SETUP.OUT";
constexpr const char* kNameOut = "NAME.OUT";

void resetSettings(rv::AppState& state) {
    rv::applySettingDefaults(state);
    for (auto& wave : state.ringWaves) std::memset(wave, 0, sizeof wave);
    state.ringWaveCount = 0;
    for (rv::DaySchedule& day : state.schedule) day = rv::DaySchedule{};
    rv::replaceEntries(state.directory, {});
}

void checkRecord(const rv::AppState& state) {
    require(state.ringWaveCount >= 0 && state.ringWaveCount <= rv::kMaxRingWaves, "ringWaveCount in range");
    for (const auto& wave : state.ringWaves) require(terminated(wave), "ring wave terminated");
    require(terminated(state.pageWho), "pageWho terminated");
    require(terminated(state.portName), "portName terminated");
    require(terminated(state.modemInit), "modemInit terminated");
    for (const rv::DaySchedule& day : state.schedule) {
        require(day.count >= 0 && day.count <= rv::kMaxDayEntries, "a day's schedule count in range");
    }

    auto table = state.directory.snapshot();
    for (const rv::NameEntry& e : table->entries) {
        require(e.name[0] != '\0', "a stored entry has a name");
        require(terminated(e.name) && terminated(e.matchName) && terminated(e.phoneNumber) &&
                    terminated(e.bmpFile) && terminated(e.prgRun),
                "an entry's texts terminated");
        require(e.waveCount >= 0 && e.waveCount <= rv::kMaxEntryWaves, "an entry's waveCount in range");
        for (const auto& wave : e.waveFiles) require(terminated(wave), "an entry's wave terminated");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rv::fuzz::fixTimeZone();
    rv::pinWallClockForTesting(kPinnedMoment);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned runs = 0;

    const rv::fuzz::ScratchDir& dir = rv::fuzz::scratch();
    auto inside = dir.enter();
    if (++runs % kRunsPerLogTruncation == 0) dir.truncateFile("errlog.txt");

    std::FILE* f = std::fopen(rv::kSetupFile, "wb");
    require(f != nullptr, "the input file can be created");
    require(std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "the input file is written");

    static rv::AppState state;
    resetSettings(state);
    int result = rv::readConfigFile(state, rv::kSetupFile);
    require(result == 0 || result == 1, "readConfigFile answers 0 or 1");
    checkRecord(state);

    require(rv::writeSetupFile(state, kSetupOut) == 0, "SETUP.INI can be written");
    require(rv::writeNameFile(state, kNameOut) == 0, "NAME.INI can be written");
    return 0;
}
