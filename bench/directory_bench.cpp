// Caller lookups over a full directory of 500 entries. Each iteration is two lookups.
#include <benchmark/benchmark.h>

#include <string>

#include "state/directory.h"
#include "state/text.h"

namespace rv {
namespace {

void fill(CallerDirectory& dir) {
    for (int i = 0; i < kMaxNames; ++i) {
        NameEntry e;
        std::string n = std::to_string(1000 + i);
        setText(e.name, "Caller " + n);
        setText(e.phoneNumber, "555" + n);
        setText(e.matchName, "NAME" + n);
        commitEntry(dir, e);
    }
}

// The worst case: the caller is last in the directory or not in it at all.
void BM_FindByNumber(benchmark::State& st) {
    CallerDirectory dir;
    fill(dir);
    auto table = dir.snapshot();
    const std::string last = "5551499", missing = "5559999";
    if (findByNumber(*table, last) != kMaxNames - 1 || findByNumber(*table, missing) != -1)
        return st.SkipWithError("the lookups do not find what they should");
    for (auto _ : st) {
        benchmark::DoNotOptimize(findByNumber(*table, last));
        benchmark::DoNotOptimize(findByNumber(*table, missing));
    }
}
BENCHMARK(BM_FindByNumber);

void BM_FindByName(benchmark::State& st) {
    CallerDirectory dir;
    fill(dir);
    auto table = dir.snapshot();
    const std::string last = "DOE NAME1499 JOHN", missing = "SOMEONE ELSE ENTIRELY";
    if (findByName(*table, last) != kMaxNames - 1 || findByName(*table, missing) != -1)
        return st.SkipWithError("the lookups do not find what they should");
    for (auto _ : st) {
        benchmark::DoNotOptimize(findByName(*table, last));
        benchmark::DoNotOptimize(findByName(*table, missing));
    }
}
BENCHMARK(BM_FindByName);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
