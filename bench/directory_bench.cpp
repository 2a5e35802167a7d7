// Caller lookups over directories of 500 and 100,000 entries. Each iteration of BM_FindByNumber and
// BM_FindByName is two lookups, both of a caller last in the directory or not in it at all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/directory.h"
#include "state/text.h"

namespace rv {
namespace {

// Ten-digit numbers 5550000000, 5550000001, ... and match names NAME0000000, NAME0000001, ...
std::string numbered(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%07d", prefix, i);
    return buf;
}

void fill(CallerDirectory& dir, int entries) {
    std::vector<NameEntry> all(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        NameEntry& e = all[static_cast<std::size_t>(i)];
        setText(e.name, numbered("Caller ", i));
        setText(e.phoneNumber, numbered("555", i));
        setText(e.matchName, numbered("NAME", i));
    }
    replaceEntries(dir, std::move(all));
}

void BM_FindByNumber(benchmark::State& st) {
    const int entries = static_cast<int>(st.range(0));
    CallerDirectory dir;
    fill(dir, entries);
    auto table = dir.snapshot();
    const std::string last = numbered("555", entries - 1), missing = "5559999999";
    if (findByNumber(*table, last) != entries - 1 || findByNumber(*table, missing) != -1)
        return st.SkipWithError("the lookups do not find what they should");
    for (auto _ : st) {
        benchmark::DoNotOptimize(findByNumber(*table, last));
        benchmark::DoNotOptimize(findByNumber(*table, missing));
    }
}
BENCHMARK(BM_FindByNumber)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FindByName(benchmark::State& st) {
    const int entries = static_cast<int>(st.range(0));
    CallerDirectory dir;
    fill(dir, entries);
    auto table = dir.snapshot();
    const std::string last = "DOE " + numbered("NAME", entries - 1) + " JOHN", missing = "SOMEONE ELSE ENTIRELY";
    if (findByName(*table, last) != entries - 1 || findByName(*table, missing) != -1)
        return st.SkipWithError("the lookups do not find what they should");
    for (auto _ : st) {
        benchmark::DoNotOptimize(findByName(*table, last));
        benchmark::DoNotOptimize(findByName(*table, missing));
    }
}
BENCHMARK(BM_FindByName)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The worst case of findByName: a received name holding every byte of every MatchName, so that no
// entry is ruled out by its byte signature and each one is searched for in the name.
void BM_FindByNameComparingEveryEntry(benchmark::State& st) {
    const int entries = static_cast<int>(st.range(0));
    CallerDirectory dir;
    fill(dir, entries);
    auto table = dir.snapshot();
    const std::string name = "NAME 0123456789 EMAN";
    if (findByName(*table, name) != -1) return st.SkipWithError("the lookup finds what it should not");
    for (auto _ : st) benchmark::DoNotOptimize(findByName(*table, name));
}
BENCHMARK(BM_FindByNameComparingEveryEntry)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
