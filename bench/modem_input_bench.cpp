// Line assembly and parsing of the modem's byte stream, byte by byte through a LineAssembly.
//
// Two kinds of traffic, neither of which plays a sound or touches the line:
// - chatter: what a caller-ID modem sends besides rings and identification (the date and time in
//   both dialects, blank lines, command replies). Every line is assembled and parsed; none becomes
//   an event.
// - unlisted numbers: date, time and number blocks of callers who are not among the 500 entries of
//   the directory, with no ring waves configured, on a line that sends no names, as one pass of the
//   modem thread. Each number is looked up (a miss over the whole directory) and announced as
//   unlisted when the next number begins the next caller's block, the last one when the modem has
//   fallen silent after it: one append to log.txt each, in a temporary working directory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "bench_data.h"
#include "calls/caller_block.h"
#include "state/directory.h"
#include "calls/modem_input.h"
#include "config/config_files.h"
#include "state/app_state.h"
#include "test_support.h"

namespace rv {
namespace {

// The modem ends every line with CR LF; the LF opens the next line, as on the wire.
std::string chatterTraffic() {
    return "\r\nOK\r\n"
           "\r\nDATE = 1215\r\n"
           "TIME = 1403\r\n"
           "\r\n"
           "TIME: 12-15 14:03\r\n"
           "DATE = 1216\r\n"
           "TIME = 0907\r\n";
}

// Numbers outside the directory's 5550000..5550499.
std::string unlistedTraffic() {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        s += "\r\nDATE = 1215\r\nTIME = 1403\r\n";
        s += "NMBR = 555" + std::to_string(9000 + i) + "\r\n";
    }
    return s;
}

constexpr uint32_t kEventBits = flag::callAnnounced | flag::numberReceived | flag::nameReceived;

int countLines(std::string_view traffic) {
    int n = 0;
    for (char c : traffic) n += c == '\r';
    return n;
}


void setRates(benchmark::State& st, std::string_view traffic) {
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(traffic.size()));
    st.counters["lines"] = benchmark::Counter(static_cast<double>(st.iterations() * countLines(traffic)),
                                              benchmark::Counter::kIsRate);
}

void BM_ModemInput_Chatter(benchmark::State& st) {
    test::TempDir dir;
    auto state = std::make_unique<AppState>();
    const std::string traffic = chatterTraffic();
    LineAssembly input(*state);
    for (auto _ : st) input.take(traffic);

    // Nothing in the chatter may have become a call: that would measure something else.
    if ((state->flags.load() & kEventBits) != 0 || state->ringCount != 0 ||
        std::filesystem::exists(dir / "log.txt"))
        st.SkipWithError("chatter raised a call event");
    setRates(st, traffic);
}
BENCHMARK(BM_ModemInput_Chatter);

void BM_ModemInput_UnlistedNumbers(benchmark::State& st) {
    test::TempDir dir;
    test::writeFile("NAME.INI", bench::nameIni(bench::kNameIniEntries));
    auto state = std::make_unique<AppState>();
    if (readConfigFile(*state, "NAME.INI") != 0 || nameCount(state->directory) != bench::kNameIniEntries) {
        st.SkipWithError("the directory was not read whole");
        return;
    }
    const std::string traffic = unlistedTraffic();
    LineAssembly input(*state);
    for (auto _ : st) {
        input.take(traffic);
        announceQuietBlock(*state, quietBlockDeadline(*state));  // the modem falls silent
    }

    // The last number's line must have been announced as unlisted: no name column, its number.
    const std::string log = test::readFile(dir / "log.txt");
    const std::string lastColumns = std::string(19, ' ') + "5559007    \n";
    if (state->ringWaveCount != 0 || !log.ends_with(lastColumns))
        st.SkipWithError("the numbers were not announced as unlisted callers");
    setRates(st, traffic);
}
BENCHMARK(BM_ModemInput_UnlistedNumbers);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
