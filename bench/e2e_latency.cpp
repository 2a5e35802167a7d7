// e2e_latency: the time from the last caller-ID byte the modem writes to the caller's line in
// log.txt and to the banner painted with the caller, measured on a running monitor, next to the
// floor: the same bytes read by a bare poll loop from the same pseudo-terminal.
//
//   e2e_latency [--ringvane PATH] [--calls N] [--gap-ms MIN MAX] [--seed S] [--sound-calls N]
//               [--sound-ms MS]
//
// The simulated modem runs in this process. One run has three parts, on one pseudo-terminal:
// 1. The floor. Before the monitor starts, a thread of this driver opens the modem's device as the
//    monitor does (raw, non-blocking, niceness -15 like the monitor's serial reader) and waits in
//    poll(); for every call the simulator writes the call's caller-ID block, and the floor is the
//    time from the write to the moment the thread has read the block's last byte. Then it closes
//    the device and the monitor starts.
// 2. The silent caller. The modem sends one RING, then for every call a caller-ID block of the
//    listed bench caller (DATE, TIME, NMBR, NAME, each ended by CR LF), who has no sound. The
//    received name carries the call's sequence number, so each block is a caller of its own (as on
//    call waiting), adds one whole line to log.txt and one banner, and each call's bytes are told
//    apart exactly. A block with number and name is whole at its name line, so no wait for the end
//    of a block is in these figures.
// 3. The caller with a sound: the same for a listed caller whose wave lasts --sound-ms (default
//    1000 ms), fewer calls, each gap longer than the sound. The banner shows him as his sound
//    starts; his log line follows the sound.
//
// Clocks: every moment is read from the steady clock (CLOCK_MONOTONIC, shared by all processes).
// - Written: the simulator's server thread takes a queued text off its queue right after writing it
//   to the pseudo-terminal, under its lock. The driver asks idle() every 50 us after queuing the
//   block; the write happened after the last "busy" answer and before the first "idle" one. The
//   figures are measured from the last "busy" answer, so they never read short; the width of the
//   window (usually about 0.1 ms) is printed too.
// - Read (the floor): the floor thread's clock right after the read() that completed the block.
// - On disk: an inotify watch on log.txt (created empty beforehand; the monitor appends with
//   O_APPEND); at every modification the driver reads the new bytes and stamps the moment the last
//   bytes of the call's line (the received name) are there.
// - Painted: the monitor's probe (build/bench/ringvane-probed) stamps each paint of the banner once
//   the paint and the window's flush are done, with the bottom line it painted; the first paint
//   showing the call's received name counts. A monitor without the probe gives no banner figures.
// The gap between calls is drawn uniformly from [MIN, MAX] ms with a fixed seed, so the writes fall
// at every phase of any period the monitor might have.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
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

using rv::bench::Clock;
using rv::bench::ms;
using rv::bench::percentile;
using namespace std::chrono_literals;

constexpr auto kWriteLimit = 2s;
constexpr auto kLogLimit = 5s;
constexpr auto kIdlePollStep = 50us;
constexpr int kReaderNiceness = -15;  // as the monitor's serial reader

constexpr std::string_view kSingerName = "Bench Singer";
constexpr std::string_view kSingerNumber = "5557001";

struct Options {
    std::string program = RINGVANE_PROBED_PROGRAM;
    int calls = 250;
    int gapMinMs = 250;
    int gapMaxMs = 450;
    unsigned seed = 7;
    int soundCalls = 40;
    int soundMs = 1000;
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
        } else if (a == "--sound-calls") {
            if (!next(o.soundCalls) || o.soundCalls < 0) return false;
        } else if (a == "--sound-ms") {
            if (!next(o.soundMs) || o.soundMs < 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The columns the monitor logs for a listed caller whose number found him, then the received name.
std::string expectedLineEnd(std::string_view listedName, std::string_view number, std::string_view receivedName) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-18.18s %-11.11s", std::string(listedName).c_str(),
                  std::string(number).c_str());
    return std::string(columns) + std::string(receivedName);
}

std::string block(std::string_view number, std::string_view name) {
    return "DATE = 1215\r\nTIME = 1403\r\nNMBR = " + std::string(number) + "\r\nNAME = " + std::string(name) + "\r\n";
}

// The floor: a bare poll loop on the modem's device, counting the bytes it has read.
class BareReader {
public:
    explicit BareReader(const std::string& path)
        : fd_(rv::retryEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); })),
          stop_(::eventfd(0, EFD_CLOEXEC)) {
        termios tio{};
        if (!fd_.valid() || !stop_.valid() || ::tcgetattr(fd_.get(), &tio) != 0) {
            fd_.reset();
            return;
        }
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_.get(), TCSANOW, &tio);
        thread_ = std::thread([this] { run(); });
    }
    ~BareReader() {
        if (thread_.joinable()) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stop_.get(), &one, sizeof one);
            thread_.join();
        }
    }
    bool valid() const { return fd_.valid(); }

    // Waits until `total` bytes have been read in all: the moment the read that completed them
    // returned, or nothing after `limit`.
    std::optional<Clock::time_point> waitForTotal(std::size_t total, Clock::duration limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return total_ >= total; })) return std::nullopt;
        for (const auto& [at, count] : reads_)
            if (count >= total) return at;
        return std::nullopt;
    }

private:
    void run() {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kReaderNiceness);  // best effort
        char buf[4096];
        for (;;) {
            pollfd p[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (rv::retryEintr([&] { return ::poll(p, 2, -1); }) < 0 || p[1].revents) return;
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            const auto at = Clock::now();
            if (n <= 0) continue;
            std::lock_guard lock(mutex_);
            total_ += static_cast<std::size_t>(n);
            reads_.emplace_back(at, total_);
            changed_.notify_all();
        }
    }

    rv::UniqueFd fd_;
    rv::UniqueFd stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t total_ = 0;                                      // guarded by mutex_
    std::vector<std::pair<Clock::time_point, std::size_t>> reads_;  // guarded by mutex_
    std::thread thread_;
};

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

// The figures of one series, sorted.
struct Series {
    const char* name;
    std::vector<double> values;
};

void printRow(const Series& s, double floorP99) {
    std::vector<double> v = s.values;
    if (v.empty()) {
        std::printf("%-26s %8s\n", s.name, "none");
        return;
    }
    std::sort(v.begin(), v.end());
    const double p99 = percentile(v, 0.99);
    std::printf("%-26s %6zu %9.2f %9.2f %9.2f %9.2f", s.name, v.size(), percentile(v, 0.50), percentile(v, 0.90), p99,
                v.back());
    if (floorP99 > 0) std::printf(" %9.1f", p99 / floorP99);
    std::printf("\n");
}

// One caller's calls through the running monitor: the log-line and banner latencies.
struct CallFigures {
    std::vector<double> log, banner, writeWindow;
    int lost = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::cerr << "usage: e2e_latency [--ringvane PATH] [--calls N] [--gap-ms MIN MAX] [--seed S] [--sound-calls N]"
                     " [--sound-ms MS]\n";
        return 2;
    }

    rv::bench::SessionSetup setup;
    // (Appended piece by piece: GCC 12 warns falsely about "[" + std::string.)
    setup.nameSections = "[";
    setup.nameSections.append(kSingerName).append("]\nPhoneNumber\t\t= \"").append(kSingerNumber);
    setup.nameSections += "\"\nWaveFile\t\t= \"bench.wav\"\n";
    setup.files = {{"wav/bench.wav", rv::bench::silentWave(o.soundMs)}};
    rv::bench::MonitorSession session(o.program, setup);
    LogFollower log(session.workDir() / "log.txt");
    if (!log.valid()) {
        std::cerr << "e2e_latency: cannot watch log.txt\n";
        return 1;
    }
    std::string error;
    if (!session.startModem(error)) {
        std::cerr << "e2e_latency: " << error << "\n";
        return 1;
    }
    // The idle() polling sleeps 50 us; without this the kernel may stretch each sleep by its default
    // 50 us of timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    rv::sim::ModemSim& modem = session.modem();
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> gap(o.gapMinMs, o.gapMaxMs);
    auto callName = [](const char* prefix, int call) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %04d", prefix, call);
        return std::string(name);
    };

    // 1. The floor: the same blocks, the same gaps, read by a bare poll loop.
    std::vector<double> floor;
    {
        BareReader reader(session.modemLink());
        if (!reader.valid()) {
            std::cerr << "e2e_latency: the floor reader cannot open the modem's device\n";
            return 1;
        }
        std::size_t total = 0;
        for (int call = 1; call <= o.calls; ++call) {
            const std::string bytes = block(rv::bench::kBenchCallerNumber, callName("BENCH CALL", call));
            total += bytes.size();
            auto written = sendAndStamp(modem, bytes);
            if (!written) {
                std::cerr << "e2e_latency: the simulator did not write floor call " << call << "\n";
                return 1;
            }
            if (auto read = reader.waitForTotal(total, kLogLimit)) floor.push_back(ms(*read - written->before));
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        }
    }
    random.seed(o.seed);  // the monitor's calls get the floor's gaps

    if (!session.startMonitor(error)) {
        std::cerr << "e2e_latency: " << error << "\n";
        return 1;
    }
    modem.send("RING\r\n");
    std::this_thread::sleep_for(500ms);

    // 2. and 3. Calls through the monitor: `calls` blocks of `number`, `gapOf` after each.
    auto runCalls = [&](int calls, std::string_view listedName, std::string_view number, const char* prefix,
                        auto gapOf) -> std::optional<CallFigures> {
        CallFigures f;
        for (int call = 1; call <= calls; ++call) {
            const std::string name = callName(prefix, call);
            const std::size_t fromLog = log.size();
            const std::size_t fromPaint = session.paints().size();
            auto written = sendAndStamp(modem, block(number, name));
            if (!written) {
                std::cerr << "e2e_latency: the simulator did not write call " << call << "\n";
                return std::nullopt;
            }
            auto seen = log.waitFor(expectedLineEnd(listedName, number, name), fromLog, kLogLimit);
            if (!seen) {
                ++f.lost;
                if (!session.running()) {
                    std::cerr << "e2e_latency: the monitor ended:\n" << session.outputTail() << "\n";
                    return std::nullopt;
                }
            } else {
                f.log.push_back(ms(*seen - written->before));
                f.writeWindow.push_back(ms(written->after - written->before));
            }
            auto painted = session.waitForPaint([&](const rv::bench::Paint& p) { return p.bottom == name; }, fromPaint,
                                                seen ? 200ms : 0ms);
            if (painted) f.banner.push_back(ms(session.paints()[*painted].at - written->before));
            std::this_thread::sleep_for(std::chrono::milliseconds(gapOf()));
        }
        return f;
    };
    auto silent = runCalls(o.calls, rv::bench::kBenchCallerName, rv::bench::kBenchCallerNumber, "BENCH CALL",
                           [&] { return gap(random); });
    if (!silent) return 1;
    auto singing = runCalls(o.soundCalls, kSingerName, kSingerNumber, "SINGER CALL",
                            [&] { return o.soundMs + gap(random); });
    if (!singing) return 1;

    const long long hwmKb = rv::bench::procStatusValue(session.pid(), "VmHWM");
    std::vector<double> sortedFloor = floor;
    std::sort(sortedFloor.begin(), sortedFloor.end());
    const double floorP99 = sortedFloor.empty() ? 0 : percentile(sortedFloor, 0.99);
    std::vector<double> windows = silent->writeWindow;
    windows.insert(windows.end(), singing->writeWindow.begin(), singing->writeWindow.end());
    std::sort(windows.begin(), windows.end());

    std::printf("program             %s\n", o.program.c_str());
    std::printf("calls               %d without a sound, %d with a %d ms sound; not logged within 5 s: %d\n", o.calls,
                o.soundCalls, o.soundMs, silent->lost + singing->lost);
    std::printf("\n%-26s %6s %9s %9s %9s %9s %9s\n", "last caller-ID byte to", "calls", "p50 ms", "p90 ms", "p99 ms",
                "max ms", "p99/floor");
    printRow({"floor: bare poll read", floor}, 0);
    printRow({"log line", silent->log}, floorP99);
    printRow({"banner painted", silent->banner}, floorP99);
    printRow({"banner painted, sound", singing->banner}, floorP99);
    printRow({"log line, sound", singing->log}, floorP99);
    if (!windows.empty())
        std::printf("\nwrite window        p50 %.3f ms, max %.2f ms (the span in which each write fell)\n",
                    percentile(windows, 0.50), windows.back());
    if (silent->banner.empty()) std::printf("banner              no paint reports: the program has no probe\n");
    std::printf("peak resident       %lld kB (VmHWM after the calls)\n", hwmKb);
    return silent->lost + singing->lost == 0 ? 0 : 1;
}
