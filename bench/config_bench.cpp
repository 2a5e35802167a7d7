// Reading and writing the configuration files.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_data.h"
#include "config/config_files.h"
#include "core/app_state.h"
#include "test_support.h"

namespace rv {
namespace {

void BM_ReadNameIni500(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("NAME.INI", bench::nameIni(500));
    for (auto _ : st) {
        auto state = std::make_unique<AppState>();
        benchmark::DoNotOptimize(readConfigFile(*state, "NAME.INI"));
        if (nameCount(state->directory) != 500) st.SkipWithError("not all entries read");
    }
}
BENCHMARK(BM_ReadNameIni500)->Unit(benchmark::kMillisecond);

void BM_ReadSetupIni(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("SETUP.INI", bench::setupIni());
    for (auto _ : st) {
        auto state = std::make_unique<AppState>();
        benchmark::DoNotOptimize(readConfigFile(*state, "SETUP.INI"));
    }
}
BENCHMARK(BM_ReadSetupIni)->Unit(benchmark::kMicrosecond);

void BM_WriteBothFiles(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("NAME.INI", bench::nameIni(500));
    test::writeFile("SETUP.INI", bench::setupIni());
    auto state = std::make_unique<AppState>();
    readConfigFile(*state, "SETUP.INI");
    readConfigFile(*state, "NAME.INI");
    for (auto _ : st) {
        benchmark::DoNotOptimize(writeSetupFile(*state));
        benchmark::DoNotOptimize(writeNameFile(*state));
    }
}
BENCHMARK(BM_WriteBothFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
