// Reading and writing the configuration files.
//
// Each read starts from a fresh AppState, as start-up does; making the record is kept out of the
// timing, so the figures are the reader's own. The writers replace their file through a synced temporary file, so their wall time
// is mostly the disk's fsync and their CPU time the formatting.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_data.h"
#include "state/directory.h"
#include "config/config_files.h"
#include "state/app_state.h"
#include "test_support.h"

namespace rv {
namespace {

// Reads `file` into a fresh state per iteration; the file must read without a syntax error.
void readFresh(benchmark::State& st, const char* file, int expectedNames) {
    for (auto _ : st) {
        st.PauseTiming();
        auto state = std::make_unique<AppState>();
        st.ResumeTiming();
        const int result = readConfigFile(*state, file);
        st.PauseTiming();
        if (result != 0 || nameCount(state->directory) != expectedNames) {
            st.SkipWithError("the file did not read cleanly");
            break;
        }
        state.reset();
        st.ResumeTiming();
    }
}

void BM_ReadNameIni500(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("NAME.INI", bench::nameIni(bench::kNameIniEntries));
    readFresh(st, "NAME.INI", bench::kNameIniEntries);
}
BENCHMARK(BM_ReadNameIni500)->Unit(benchmark::kMillisecond);

void BM_ReadSetupIni(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("SETUP.INI", bench::setupIni());
    readFresh(st, "SETUP.INI", 0);
}
BENCHMARK(BM_ReadSetupIni)->Unit(benchmark::kMicrosecond);

// A state holding both files, for the writers.
std::unique_ptr<AppState> loadedState() {
    test::writeFile("NAME.INI", bench::nameIni(bench::kNameIniEntries));
    test::writeFile("SETUP.INI", bench::setupIni());
    auto state = std::make_unique<AppState>();
    if (readConfigFile(*state, "SETUP.INI") != 0 || readConfigFile(*state, "NAME.INI") != 0) return nullptr;
    return state;
}

void BM_WriteSetupIni(benchmark::State& st) {
    test::TempDir dir;
    auto state = loadedState();
    if (!state) return st.SkipWithError("the files did not read cleanly");
    for (auto _ : st) {
        if (writeSetupFile(*state) == 0) continue;
        st.SkipWithError("SETUP.INI was not written");
        break;
    }
}
BENCHMARK(BM_WriteSetupIni)->Unit(benchmark::kMillisecond);

void BM_WriteNameIni500(benchmark::State& st) {
    test::TempDir dir;
    auto state = loadedState();
    if (!state) return st.SkipWithError("the files did not read cleanly");
    for (auto _ : st) {
        if (writeNameFile(*state) == 0) continue;
        st.SkipWithError("NAME.INI was not written");
        break;
    }
}
BENCHMARK(BM_WriteNameIni500)->Unit(benchmark::kMillisecond);

// What shut-down does with "Save NAME.INI on exit" on.
void BM_WriteBothFiles(benchmark::State& st) {
    test::TempDir dir;
    auto state = loadedState();
    if (!state) return st.SkipWithError("the files did not read cleanly");
    for (auto _ : st) {
        if (writeSetupFile(*state) == 0 && writeNameFile(*state) == 0) continue;
        st.SkipWithError("a file was not written");
        break;
    }
}
BENCHMARK(BM_WriteBothFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
