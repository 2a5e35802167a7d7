// soak: the monitor's resident memory over many whole calls, and every call logged exactly once.
//
//   soak [--ringvane PATH] [--calls N] [--call-timer-ms MS] [--report-every N]
//
// The probed monitor (build/bench/ringvane-probed) runs with its end-of-call timer shortened to
// --call-timer-ms (default 20 ms; the program's own is 30 s), so that 10,000 whole calls (the
// default) take minutes. Each call is one write of the simulated modem: RING, then a caller-ID
// block of the listed bench caller (DATE, TIME, NMBR, NAME) whose received name carries the call's
// number. The driver waits until the call's line is in log.txt, then for the end-of-call timer and
// a margin, and sends the next call; so every call rings, is announced (log line, banner repainted),
// and ends (endCall on the main thread) before the next one begins.
//
// The monitor's VmRSS is read after start-up, after the first 100 calls and then every
// --report-every calls (default 1000). At the end the driver reads log.txt whole and checks that
// each call's line is there exactly once and that the file holds nothing else.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor_session.h"
#include "platform/fdio.h"

namespace {

using rv::bench::Clock;
using namespace std::chrono_literals;

constexpr auto kLogLimit = 5s;
constexpr int kEndMarginMs = 15;  // after the end-of-call timer, before the next call
constexpr int kWarmUpCalls = 100;

struct Options {
    std::string program = RINGVANE_PROBED_PROGRAM;
    int calls = 10000;
    int callTimerMs = 20;
    int reportEvery = 1000;
};

bool parseOptions(int argc, char** argv, Options& o) {
    return rv::bench::parseDriverOptions(
        argc, argv, o.program,
        {{"--calls", &o.calls, 1}, {"--call-timer-ms", &o.callTimerMs, 1}, {"--report-every", &o.reportEvery, 1}});
}

std::string receivedName(int call) {
    char name[32];
    std::snprintf(name, sizeof name, "SOAK CALL %05d", call);
    return name;
}

// The whole line the monitor logs for call `call`, after its 12-character time stamp.
std::string lineAfterStamp(int call) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-18.18s %-11.11s", std::string(rv::bench::kBenchCallerName).c_str(),
                  std::string(rv::bench::kBenchCallerNumber).c_str());
    return std::string(columns) + receivedName(call);
}

// Waits, by inotify, until log.txt has grown past `size` and holds `text` after it.
class LogWatch {
public:
    explicit LogWatch(const std::filesystem::path& file) : path_(file) {
        std::ofstream(file, std::ios::app).flush();
        fd_ = rv::UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (fd_.valid() && ::inotify_add_watch(fd_.get(), file.c_str(), IN_MODIFY) < 0) fd_.reset();
    }
    bool valid() const { return fd_.valid(); }

    bool waitFor(std::string_view text, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            readNew();
            if (std::size_t at = tail_.find(text); at != std::string::npos) {
                tail_.erase(0, at + text.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_.get(), POLLIN, 0};
            rv::retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); });
            char buf[4096];
            while (::read(fd_.get(), buf, sizeof buf) > 0) {
            }
        }
    }

private:
    void readNew() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        char buf[4096];
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            tail_.append(buf, static_cast<std::size_t>(in.gcount()));
            offset_ += static_cast<std::size_t>(in.gcount());
        }
    }

    std::filesystem::path path_;
    rv::UniqueFd fd_;
    std::size_t offset_ = 0;
    std::string tail_;  // what was read and not yet matched
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::cerr << "usage: soak [--ringvane PATH] [--calls N] [--call-timer-ms MS] [--report-every N]\n";
        return 2;
    }
    rv::bench::SessionSetup setup;
    setup.callTimerMs = o.callTimerMs;
    rv::bench::MonitorSession session(o.program, setup);
    LogWatch log(session.workDir() / "log.txt");
    std::string error;
    if (!log.valid() || !session.start(error)) {
        std::cerr << "soak: " << (log.valid() ? error : "cannot watch log.txt") << "\n";
        return 1;
    }
    const pid_t pid = session.pid();
    std::vector<std::pair<int, long long>> rss = {{0, rv::bench::procStatusValue(pid, "VmRSS")}};
    rv::sim::ModemSim& modem = session.modem();
    const auto start = Clock::now();
    int late = 0;
    for (int call = 1; call <= o.calls; ++call) {
        const std::string name = receivedName(call);
        modem.send("RING\r\nDATE = 1215\r\nTIME = 1403\r\nNMBR = " + std::string(rv::bench::kBenchCallerNumber) +
                   "\r\nNAME = " + name + "\r\n");
        if (!log.waitFor(name + "\n", kLogLimit)) {
            ++late;
            if (!session.running()) {
                std::cerr << "soak: the monitor ended at call " << call << ":\n" << session.outputTail() << "\n";
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(o.callTimerMs + kEndMarginMs));
        if (call == kWarmUpCalls || call % o.reportEvery == 0 || call == o.calls)
            rss.emplace_back(call, rv::bench::procStatusValue(pid, "VmRSS"));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long hwmKb = rv::bench::procStatusValue(pid, "VmHWM");

    // Every call's line exactly once, and nothing else.
    std::map<std::string, int> seen;
    int otherLines = 0, lines = 0;
    {
        std::ifstream in(session.workDir() / "log.txt");
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            if (line.size() > 12) ++seen[line.substr(12)];
            else ++otherLines;
        }
    }
    int once = 0, missing = 0, repeated = 0;
    for (int call = 1; call <= o.calls; ++call) {
        auto it = seen.find(lineAfterStamp(call));
        if (it == seen.end()) {
            ++missing;
            continue;
        }
        (it->second == 1 ? once : repeated) += 1;
        seen.erase(it);
    }
    for (const auto& [text, count] : seen) otherLines += count;

    std::printf("program             %s\n", o.program.c_str());
    std::printf("calls               %d in %.0f s, end-of-call timer %d ms; not logged within 5 s: %d\n", o.calls,
                seconds, o.callTimerMs, late);
    std::printf("log.txt             %d lines: %d calls once, %d missing, %d more than once, %d other lines\n", lines,
                once, missing, repeated, otherLines);
    std::printf("\n%8s %12s\n", "calls", "VmRSS kB");
    for (const auto& [calls, kb] : rss) std::printf("%8d %12lld\n", calls, kb);
    long long warm = 0;
    for (const auto& [calls, kb] : rss)
        if (calls == kWarmUpCalls) warm = kb;
    std::printf("\ngrowth              %lld kB from start-up, %lld kB from call %d, to call %d\n",
                rss.back().second - rss.front().second, warm > 0 ? rss.back().second - warm : 0, kWarmUpCalls, o.calls);
    std::printf("peak resident       %lld kB (VmHWM); now %lld kB anonymous, %lld kB of mapped files\n", hwmKb,
                rv::bench::procStatusValue(pid, "RssAnon"), rv::bench::procStatusValue(pid, "RssFile"));
    return missing == 0 && repeated == 0 && otherLines == 0 ? 0 : 1;
}
