// service_figures: what the monitor without a window costs beside the desktop program, on the same
// machine and the same set-up: the time from the spawn to its control socket listening, and its
// memory, resident (RSS) and proportional (PSS: each shared page divided among the processes that
// map it).
//
//   service_figures [--ringvane PATH] [--runs N] [--calls N]
//
// Each run starts, in a fresh session of its own (monitor_session.h: the simulated modem attached,
// 500 directory entries, paging off, no ring waves), first build/ringvaned, then the desktop
// program (--ringvane, offscreen). From just before the spawn, an inotify watch on the runtime
// folder waits for the control socket RINGVANE to be made and then connects until the monitor
// accepts: that moment is "listening"; the CPU time the monitor's threads had used by then (the
// sum of /proc/PID/task/*/schedstat, the monitor found by SO_PEERCRED on that connection) says what
// the start-up costs whatever else the machine runs. Once caller-ID is on and 2 s have passed,
// /proc/PID/smaps_rollup gives Rss, Pss, Pss_Anon and Pss_File; then --calls callers are announced, one after
// the other, each waited for in log.txt, and the memory read again. Figures are kB and ms; each
// column is the median of the runs (listening: min / median / max, then the median CPU time).

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor_session.h"
#include "platform/fdio.h"
#include "platform/local_socket.h"

namespace {

using namespace std::chrono_literals;
using rv::bench::Clock;

constexpr auto kListenLimit = 30s;
constexpr auto kLogLimit = 5s;
constexpr const char* kMemoryKeys[] = {"Rss", "Pss", "Pss_Anon", "Pss_File"};
constexpr int kMemoryColumns = 4;

struct Options {
    std::string desktop = RINGVANE_PROGRAM;
    int runs = 10;
    int calls = 10;
};

// One program's figures over the runs.
struct Figures {
    std::vector<double> listeningMs;
    std::vector<double> cpuToListeningMs;
    std::vector<long long> afterStart[kMemoryColumns];
    std::vector<long long> afterCalls[kMemoryColumns];
};

// Waits (on its own thread, from before the spawn) for the control socket to accept a connection.
class ListenWatch {
public:
    explicit ListenWatch(const std::filesystem::path& runtime)
        : socket_((runtime / "RINGVANE").string()), inotify_(::inotify_init1(IN_CLOEXEC)) {
        if (inotify_.valid()) ::inotify_add_watch(inotify_.get(), runtime.c_str(), IN_CREATE);
        thread_ = std::jthread([this] { watch(); });
    }
    // The moment it accepted; nothing when it did not within kListenLimit.
    std::optional<Clock::time_point> result() {
        thread_.join();
        return listening_;
    }
    // The CPU time the monitor had used then, in milliseconds.
    double cpuMs() const { return static_cast<double>(cpuNs_) / 1e6; }

private:
    void watch() {
        const auto end = Clock::now() + kListenLimit;
        // The socket file is made by bind(); connect() succeeds from listen() on.
        while (!std::filesystem::exists(socket_) && Clock::now() < end) {
            char events[4096];
            pollfd p{inotify_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            [[maybe_unused]] ssize_t n = ::read(inotify_.get(), events, sizeof events);
        }
        while (Clock::now() < end) {
            const rv::UniqueFd connection = rv::connectLocal(socket_);
            if (connection.valid()) {
                listening_ = Clock::now();
                ucred peer{};
                socklen_t size = sizeof peer;
                if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
                    cpuNs_ = cpuNsOf(peer.pid);
                return;
            }
            std::this_thread::sleep_for(50us);
        }
    }

    // The run time of every thread of `pid` so far (the first field of each schedstat).
    static long long cpuNsOf(pid_t pid) {
        long long total = 0;
        std::error_code ec;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            long long ns = 0;
            std::istringstream(rv::test::readFile(task.path() / "schedstat")) >> ns;
            total += ns;
        }
        return total;
    }

    std::string socket_;
    rv::UniqueFd inotify_;
    std::optional<Clock::time_point> listening_;
    long long cpuNs_ = 0;
    std::jthread thread_;
};

void readMemory(pid_t pid, std::vector<long long> (&into)[kMemoryColumns]) {
    for (int i = 0; i < kMemoryColumns; ++i)
        into[i].push_back(rv::bench::procFileValue(pid, "smaps_rollup", kMemoryKeys[i]));
}

int lines(const std::filesystem::path& file) {
    const std::string text = rv::test::readFile(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// One run of `program`; false, with `error` set, when it could not be measured.
bool measure(const std::string& program, int calls, Figures& figures, std::string& error) {
    rv::bench::MonitorSession session(program);
    if (!session.startModem(error)) return false;
    ListenWatch watch(session.runtimeDir());
    if (!session.startMonitor(error)) return false;
    const std::optional<Clock::time_point> listening = watch.result();
    if (!listening) {
        error = program + " did not listen on its control socket within 30 s";
        return false;
    }
    figures.listeningMs.push_back(rv::bench::ms(*listening - session.spawnedAt()));
    figures.cpuToListeningMs.push_back(watch.cpuMs());
    readMemory(session.pid(), figures.afterStart);

    const std::filesystem::path log = session.workDir() / "log.txt";
    for (int call = 1; call <= calls; ++call) {
        session.modem().send("RING\r\nDATE = 1215\r\nTIME = 1403\r\nNMBR = " +
                             std::string(rv::bench::kBenchCallerNumber) + "\r\nNAME = SERVICE CALL " +
                             std::to_string(call) + "\r\n");
        const auto end = Clock::now() + kLogLimit;
        while (lines(log) < call && Clock::now() < end) std::this_thread::sleep_for(5ms);
        if (lines(log) < call) {
            error = program + ": call " + std::to_string(call) + " was not logged within 5 s";
            return false;
        }
    }
    readMemory(session.pid(), figures.afterCalls);
    return true;
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

void printRow(const char* name, const Figures& f) {
    std::vector<double> l = f.listeningMs;
    std::sort(l.begin(), l.end());
    std::printf("%-10s %6.1f %6.1f %6.1f %6.1f", name, l.front(), median(l), l.back(),
                median(f.cpuToListeningMs));
    for (const auto& column : f.afterStart) std::printf(" %8lld", median(column));
    for (const auto& column : f.afterCalls) std::printf(" %8lld", median(column));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const std::initializer_list<rv::bench::IntOption> options = {{"--runs", &o.runs, 1},
                                                                 {"--calls", &o.calls, 0}};
    const bool parsed = rv::bench::parseDriverOptions(argc, argv, o.desktop, options);
    if (!parsed) {
        std::cerr << "usage: service_figures [--ringvane PATH] [--runs N] [--calls N]\n";
        return 2;
    }
    const std::string service = RINGVANE_SERVICE_PROGRAM;
    Figures serviceFigures, desktopFigures;
    for (int run = 0; run < o.runs; ++run) {
        std::string error;
        const bool measured = measure(service, o.calls, serviceFigures, error) &&
                              measure(o.desktop, o.calls, desktopFigures, error);
        if (!measured) {
            std::cerr << "service_figures: " << error << "\n";
            return 1;
        }
    }
    std::printf("service             %s\n", service.c_str());
    std::printf("desktop             %s (offscreen)\n", o.desktop.c_str());
    std::printf("runs                %d, each program in turn; %d calls after the start\n\n", o.runs,
                o.calls);
    std::printf("%-10s %27s %35s %35s\n", "", "listening ms", "after start-up, kB",
                "after the calls, kB");
    std::printf("%-10s %6s %6s %6s %6s", "program", "min", "median", "max", "CPU");
    for (int pass = 0; pass < 2; ++pass)
        for (const char* key : kMemoryKeys) std::printf(" %8s", key);
    std::printf("\n");
    printRow("ringvaned", serviceFigures);
    printRow("ringvane", desktopFigures);
    return 0;
}
