// e2e_latency: the time from the last caller-ID byte the modem writes to the caller's line in
// log.txt, measured on a running monitor.
//
//   e2e_latency [--ringvane PATH] [--calls N] [--gap-ms MIN MAX] [--seed S]
//
// The simulated modem runs in this process. It sends one RING, then for every call a caller-ID block
// of the listed bench caller (DATE, TIME, NMBR, NAME, each ended by CR LF). The received name carries
// the call's sequence number, so each block is a caller of its own (as on call waiting) and adds one
// whole line to log.txt, and each call's bytes are told apart exactly. A block with number and name
// is whole at its name line, so no wait for the end of a block is in these figures. The call ends
// 30 s after the ring; that changes nothing for the blocks that follow.
//
// Clocks: both moments are read from this process's steady clock.
// - Written: the simulator's server thread takes a queued text off its queue right after writing it
//   to the pseudo-terminal, under its lock. The driver asks idle() every 50 us after queuing the
//   block; the write happened after the last "busy" answer and before the first "idle" one. The
//   figures are measured from the last "busy" answer, so they never read short; the other bound and
//   the width of the window (usually about 0.1 ms) are printed too.
// - On disk: an inotify watch on log.txt (created empty beforehand; the monitor appends with
//   O_APPEND); at every modification the driver reads the new bytes and stamps the moment the last
//   bytes of the call's line (the received name) are there.
// The gap between calls is drawn uniformly from [MIN, MAX] ms with a fixed seed, so the writes fall at
// every phase of the monitor's 50 ms reader and 100 ms modem-thread periods.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fdio.h"
#include "monitor_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWriteLimit = 2s;
constexpr auto kLogLimit = 5s;
constexpr auto kIdlePollStep = 50us;

struct Options {
    std::string program = RINGVANE_PROGRAM;
    int calls = 250;
    int gapMinMs = 250;
    int gapMaxMs = 450;
    unsigned seed = 7;
};

using rv::bench::parseInt;

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto next = [&](int& out) { return i + 1 < argc && parseInt(argv[++i], out); };
        int seed = 0;
        if (a == "--ringvane" && i + 1 < argc) {
            o.program = argv[++i];
        } else if (a == "--calls") {
            if (!next(o.calls) || o.calls < 1) return false;
        } else if (a == "--gap-ms") {
            if (!next(o.gapMinMs) || !next(o.gapMaxMs) || o.gapMinMs < 1 || o.gapMaxMs < o.gapMinMs) return false;
        } else if (a == "--seed") {
            if (!next(seed)) return false;
            o.seed = static_cast<unsigned>(seed);
        } else {
            return false;
        }
    }
    return true;
}

// The columns the monitor logs for the bench caller, then the received name.
std::string expectedLineEnd(std::string_view receivedName) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-18.18s %-11.11s", std::string(rv::bench::kBenchCallerName).c_str(),
                  std::string(rv::bench::kBenchCallerNumber).c_str());
    return std::string(columns) + std::string(receivedName);
}

// Follows log.txt: the bytes appended so far, and a wait for more.
class LogFollower {
public:
    explicit LogFollower(const std::filesystem::path& file) : path_(file) {
        std::ofstream(file, std::ios::app).flush();
        watch_ = rv::UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (watch_.valid() && ::inotify_add_watch(watch_.get(), file.c_str(), IN_MODIFY) < 0) watch_.reset();
    }
    bool valid() const { return watch_.valid(); }

    // Waits until `text` occurs in what was appended from `from` on; the moment it was seen, or
    // nothing after `limit`.
    std::optional<Clock::time_point> waitFor(std::string_view text, std::size_t from, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto seen = Clock::now();
            readNew();
            if (content_.find(text, from) != std::string::npos) return seen;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{watch_.get(), POLLIN, 0};
            rv::retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); });
            drainEvents();
        }
    }
    std::size_t size() const { return content_.size(); }

private:
    void drainEvents() {
        char buf[4096];
        while (::read(watch_.get(), buf, sizeof buf) > 0) {
        }
    }
    void readNew() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(content_.size()));
        char buf[4096];
        while (in.read(buf, sizeof buf) || in.gcount() > 0) content_.append(buf, static_cast<std::size_t>(in.gcount()));
    }

    std::filesystem::path path_;
    rv::UniqueFd watch_;
    std::string content_;
};

// The window in which the simulator wrote a text: after `before`, at or before `after`.
struct WriteWindow {
    Clock::time_point before;
    Clock::time_point after;
};

// Queues `bytes` and returns when the simulator has written them; nothing after kWriteLimit.
std::optional<WriteWindow> sendAndStamp(rv::sim::ModemSim& modem, std::string_view bytes) {
    auto before = Clock::now();
    const auto end = before + kWriteLimit;
    modem.send(bytes);
    for (;;) {
        const bool idle = modem.idle();
        const auto now = Clock::now();
        if (idle) return WriteWindow{before, now};
        if (now > end) return std::nullopt;
        before = now;
        std::this_thread::sleep_for(kIdlePollStep);
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double q) {
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::cerr << "usage: e2e_latency [--ringvane PATH] [--calls N] [--gap-ms MIN MAX] [--seed S]\n";
        return 2;
    }

    rv::bench::MonitorSession session(o.program);
    LogFollower log(session.workDir() / "log.txt");
    if (!log.valid()) {
        std::cerr << "e2e_latency: cannot watch log.txt\n";
        return 1;
    }
    std::string error;
    if (!session.start(error)) {
        std::cerr << "e2e_latency: " << error << "\n";
        return 1;
    }

    // The idle() polling sleeps 50 us; without this the kernel may stretch each sleep by its default
    // 50 us of timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    rv::sim::ModemSim& modem = session.modem();
    modem.send("RING\r\n");
    std::this_thread::sleep_for(500ms);

    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> gap(o.gapMinMs, o.gapMaxMs);
    std::vector<double> latencies;  // from the last look before the write: never short
    std::vector<double> earliest;   // from the first look after it
    std::vector<double> stampSpans;
    int lost = 0;
    for (int call = 1; call <= o.calls; ++call) {
        char name[32];
        std::snprintf(name, sizeof name, "BENCH CALL %04d", call);
        const std::string block = "DATE = 1215\r\nTIME = 1403\r\nNMBR = " + std::string(rv::bench::kBenchCallerNumber) +
                                  "\r\nNAME = " + name + "\r\n";
        const std::size_t from = log.size();
        auto written = sendAndStamp(modem, block);
        if (!written) {
            std::cerr << "e2e_latency: the simulator did not write call " << call << "\n";
            return 1;
        }
        auto seen = log.waitFor(expectedLineEnd(name), from, kLogLimit);
        if (!seen) {
            ++lost;
            if (!session.running()) {
                std::cerr << "e2e_latency: the monitor ended:\n" << session.outputTail() << "\n";
                return 1;
            }
        } else {
            latencies.push_back(ms(*seen - written->before));
            earliest.push_back(ms(*seen - written->after));
            stampSpans.push_back(ms(written->after - written->before));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    }

    const long long hwmKb = rv::bench::procStatusValue(session.pid(), "VmHWM");
    if (latencies.empty()) {
        std::cerr << "e2e_latency: no call reached the log\n";
        return 1;
    }
    std::vector<double>& sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::sort(earliest.begin(), earliest.end());
    std::sort(stampSpans.begin(), stampSpans.end());
    const auto wideSpans = std::count_if(stampSpans.begin(), stampSpans.end(), [](double v) { return v > 1.0; });
    double sum = 0;
    for (double v : sorted) sum += v;
    std::printf("calls sent          %d\n", o.calls);
    std::printf("calls logged        %zu (not logged within 5 s: %d)\n", sorted.size(), lost);
    std::printf("latency min         %.1f ms\n", sorted.front());
    std::printf("latency mean        %.1f ms\n", sum / static_cast<double>(sorted.size()));
    std::printf("latency p50         %.1f ms\n", percentile(sorted, 0.50));
    std::printf("latency p90         %.1f ms\n", percentile(sorted, 0.90));
    std::printf("latency p99         %.1f ms\n", percentile(sorted, 0.99));
    std::printf("latency max         %.1f ms\n", sorted.back());
    std::printf("lower bound         p50 %.1f ms, p99 %.1f ms, max %.1f ms (from the first look after the write)\n",
                percentile(earliest, 0.50), percentile(earliest, 0.99), earliest.back());
    std::printf("write window        p50 %.3f ms, max %.2f ms, %ld calls over 1 ms\n", percentile(stampSpans, 0.50),
                stampSpans.back(), static_cast<long>(wideSpans));
    std::printf("peak resident       %lld kB (VmHWM after the calls)\n", hwmKb);
    return lost == 0 ? 0 : 1;
}
