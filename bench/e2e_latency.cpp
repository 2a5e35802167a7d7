// e2e_latency: the time from the last caller-ID byte the modem writes to the caller's line in
// log.txt and to the banner painted with the caller, measured on a running monitor for three shapes
// of caller-ID block, each next to its floor: the same bytes read by a bare poll loop from the same
// pseudo-terminal.
//
//   e2e_latency [--ringvane PATH] [--calls N] [--gap-ms MIN MAX] [--seed S] [--sound-calls N]
//               [--sound-ms MS]
//
// The shapes, each --calls blocks (DATE and TIME lines first, each line ended by CR LF):
// - number only: NMBR of an unlisted caller, a different number each call, on a line that has sent
//   no name yet (the shape runs first), as most lines outside North America send it;
// - number and name: NMBR of the listed bench caller, then NAME;
// - name first: NAME, then NMBR of the bench caller, as some chips order them.
// Each block is a caller of its own (the number, or the received name, carries the call's sequence
// number), adds one whole line to log.txt and one banner, and each call's bytes are told apart
// exactly. The number-only block waits four characters' time of quiet at the port's speed (6 ms at
// the bench's 9600 baud) for a name the modem might be sending behind it; the others are whole at
// the line that completes them.
//
// The simulated modem runs in this process. One run has three parts, on one pseudo-terminal:
// 1. The floor. Before the monitor starts, a thread of this driver opens the modem's device as the
//    monitor does (raw, non-blocking, niceness -15 like the monitor's serial reader) and waits in
//    poll(); for every call of every shape the simulator writes the call's block, and the floor is
//    the time from the write to the moment the thread has read the block's last byte. Then it
//    closes the device and the monitor starts.
// 2. The shapes, in the order above, through the monitor, with the floor's gaps.
// 3. The caller with a sound: number and name of a listed caller whose wave lasts --sound-ms
//    (default 1000 ms), fewer calls, each gap longer than the sound. The banner shows him as his
//    sound starts; his log line follows the sound. His rows are set against the number-and-name
//    floor.
//
// Clocks: every moment is read from the steady clock (CLOCK_MONOTONIC, shared by all processes).
// - Written: the simulator's server thread takes a queued text off its queue right after writing it
//   to the pseudo-terminal, under its lock. The driver asks idle() every 50 us after queuing the
//   block; the write happened after the last "busy" answer and before the first "idle" one. The
//   figures are measured from the last "busy" answer, so they never read short; the width of the
//   window (usually about 0.1 ms) is printed too.
// - Read (the floor): the floor thread's clock right after the read() that completed the block.
// - On disk: an inotify watch on log.txt (created empty beforehand; the monitor appends with
//   O_APPEND); at every modification the driver reads the new bytes and stamps the moment the
//   call's whole line is there.
// The driver's own threads (the one that watches, the simulator's writer) run at the floor reader's
// niceness, so that their wake-ups weigh the same in every figure: on a busy machine a thread at
// the default niceness waits milliseconds for a core, and that wait is the driver's, not the
// monitor's. The monitor itself starts at the default niceness.
// - Painted: the monitor's probe (build/bench/ringvane-probed) stamps each paint of the banner once
//   the paint and the window's flush are done, with the bottom line it painted; the first paint
//   showing the call's number (number only) or received name counts. A monitor without the probe
//   gives no banner figures.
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
#include <filesystem>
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
constexpr int kReaderNiceness = -15;  // as the monitor's serial reader and modem thread

constexpr std::string_view kSingerName = "Bench Singer";
constexpr std::string_view kSingerNumber = "5557001";

// Sets every thread of this process, or only the calling one, to `niceness` (best effort).
void setNiceness(int niceness, bool allThreads) {
    if (!allThreads) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
        return;
    }
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        int tid = 0;
        if (rv::bench::parseInt(task.path().filename().string(), tid)) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceness);
        }
    }
}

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

// The columns the monitor logs for a caller (the directory's name when the number found him, else
// blanks), the number, then the received name and the line's end.
std::string expectedLine(std::string_view listedName, std::string_view number,
                         std::string_view receivedName) {
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-18.18s %-11.11s", std::string(listedName).c_str(),
                  std::string(number).c_str());
    return std::string(columns) + std::string(receivedName) + "\n";
}

std::string withDateAndTime(std::string lines) { return "DATE = 1215\r\nTIME = 1403\r\n" + lines; }

std::string callName(const char* prefix, int call) {
    char name[32];
    std::snprintf(name, sizeof name, "%s %04d", prefix, call);
    return name;
}

// One call of a shape: the bytes the modem sends, the line it leaves in log.txt and the banner's
// bottom line that shows it.
struct Call {
    std::string bytes;
    std::string logLine;
    std::string banner;
};

// A shape of caller-ID block, call by call.
struct Shape {
    const char* name;
    Call (*call)(int n);
};

Call numberOnly(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "5558%04d", n);  // no entry of the bench directory
    return {withDateAndTime("NMBR = " + std::string(number) + "\r\n"), expectedLine("", number, ""),
            number};
}

Call numberAndName(int n) {
    const std::string name = callName("BENCH CALL", n);
    const std::string number(rv::bench::kBenchCallerNumber);
    return {withDateAndTime("NMBR = " + number + "\r\nNAME = " + name + "\r\n"),
            expectedLine(rv::bench::kBenchCallerName, number, name), name};
}

Call nameFirst(int n) {
    const std::string name = callName("NAME FIRST", n);
    const std::string number(rv::bench::kBenchCallerNumber);
    return {withDateAndTime("NAME = " + name + "\r\nNMBR = " + number + "\r\n"),
            expectedLine(rv::bench::kBenchCallerName, number, name), name};
}

// In the order they run: the number-only line first, before any name has come.
constexpr Shape kShapes[] = {
    {"number only", numberOnly},
    {"number and name", numberAndName},
    {"name first", nameFirst},
};
constexpr std::size_t kNumberAndName = 1;  // the floor the singer's rows are set against

Call singer(int n) {
    const std::string name = callName("SINGER CALL", n);
    return {withDateAndTime("NMBR = " + std::string(kSingerNumber) + "\r\nNAME = " + name + "\r\n"),
            expectedLine(kSingerName, kSingerNumber, name), name};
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
        setNiceness(kReaderNiceness, false);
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

// The figures of one series.
struct Series {
    std::string name;
    std::vector<double> values;
};

double p99Of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return percentile(v, 0.99);
}

// One row; `floorP99` > 0 adds the distance of the p99 from the floor's and their ratio.
void printRow(const Series& s, double floorP99) {
    std::vector<double> v = s.values;
    if (v.empty()) {
        std::printf("%-34s %8s\n", s.name.c_str(), "none");
        return;
    }
    std::sort(v.begin(), v.end());
    const double p99 = percentile(v, 0.99);
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f %9.2f", s.name.c_str(), v.size(), percentile(v, 0.50),
                percentile(v, 0.90), p99, v.back());
    if (floorP99 > 0) std::printf(" %+9.2f %9.1f", p99 - floorP99, p99 / floorP99);
    std::printf("\n");
}

// One shape's calls through the running monitor: the log-line and banner latencies.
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
    setNiceness(kReaderNiceness, true);
    rv::sim::ModemSim& modem = session.modem();
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> gap(o.gapMinMs, o.gapMaxMs);

    // 1. The floor: the same blocks, the same gaps, read by a bare poll loop.
    std::vector<std::vector<double>> floors(std::size(kShapes));
    {
        BareReader reader(session.modemLink());
        if (!reader.valid()) {
            std::cerr << "e2e_latency: the floor reader cannot open the modem's device\n";
            return 1;
        }
        std::size_t total = 0;
        for (std::size_t shape = 0; shape < std::size(kShapes); ++shape) {
            for (int n = 1; n <= o.calls; ++n) {
                const std::string bytes = kShapes[shape].call(n).bytes;
                total += bytes.size();
                auto written = sendAndStamp(modem, bytes);
                if (!written) {
                    std::cerr << "e2e_latency: the simulator did not write floor call " << n << "\n";
                    return 1;
                }
                if (auto read = reader.waitForTotal(total, kLogLimit)) {
                    floors[shape].push_back(ms(*read - written->before));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            }
        }
    }
    random.seed(o.seed);  // the monitor's calls get the floor's gaps

    // The monitor inherits the niceness of the thread that starts it.
    setNiceness(0, false);
    const bool started = session.startMonitor(error);
    setNiceness(kReaderNiceness, false);
    if (!started) {
        std::cerr << "e2e_latency: " << error << "\n";
        return 1;
    }
    modem.send("RING\r\n");
    std::this_thread::sleep_for(500ms);

    // 2. and 3. Calls through the monitor: `calls` calls of `callOf`, `gapOf` after each.
    auto runCalls = [&](int calls, Call (*callOf)(int), auto gapOf) -> std::optional<CallFigures> {
        CallFigures f;
        for (int n = 1; n <= calls; ++n) {
            const Call call = callOf(n);
            const std::size_t fromLog = log.size();
            const std::size_t fromPaint = session.paints().size();
            auto written = sendAndStamp(modem, call.bytes);
            if (!written) {
                std::cerr << "e2e_latency: the simulator did not write call " << n << "\n";
                return std::nullopt;
            }
            auto seen = log.waitFor(call.logLine, fromLog, kLogLimit);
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
            auto shows = [&](const rv::bench::Paint& p) { return p.bottom == call.banner; };
            auto painted = session.waitForPaint(shows, fromPaint, seen ? 200ms : 0ms);
            if (painted) f.banner.push_back(ms(session.paints()[*painted].at - written->before));
            std::this_thread::sleep_for(std::chrono::milliseconds(gapOf()));
        }
        return f;
    };
    std::vector<CallFigures> shapes;
    for (const Shape& shape : kShapes) {
        auto figures = runCalls(o.calls, shape.call, [&] { return gap(random); });
        if (!figures) return 1;
        shapes.push_back(std::move(*figures));
    }
    auto singing = runCalls(o.soundCalls, singer, [&] { return o.soundMs + gap(random); });
    if (!singing) return 1;

    const long long hwmKb = rv::bench::procStatusValue(session.pid(), "VmHWM");
    std::vector<double> windows = singing->writeWindow;
    int lost = singing->lost;
    for (const CallFigures& f : shapes) {
        windows.insert(windows.end(), f.writeWindow.begin(), f.writeWindow.end());
        lost += f.lost;
    }
    std::sort(windows.begin(), windows.end());

    std::printf("program             %s\n", o.program.c_str());
    std::printf("calls               %d of each shape without a sound, %d with a %d ms sound; "
                "not logged within 5 s: %d\n",
                o.calls, o.soundCalls, o.soundMs, lost);
    std::printf("\n%-34s %6s %9s %9s %9s %9s %9s %9s\n", "last caller-ID byte to", "calls", "p50 ms",
                "p90 ms", "p99 ms", "max ms", "-floor ms", "p99/floor");
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const std::string shape = kShapes[i].name;
        const double floorP99 = p99Of(floors[i]);
        printRow({shape + ": floor (bare read)", floors[i]}, 0);
        printRow({shape + ": log line", shapes[i].log}, floorP99);
        printRow({shape + ": banner painted", shapes[i].banner}, floorP99);
    }
    const double singerFloor = p99Of(floors[kNumberAndName]);
    printRow({"with a sound: banner painted", singing->banner}, singerFloor);
    printRow({"with a sound: log line", singing->log}, singerFloor);
    if (!windows.empty())
        std::printf("\nwrite window        p50 %.3f ms, max %.2f ms (the span in which each write fell)\n",
                    percentile(windows, 0.50), windows.back());
    if (shapes[kNumberAndName].banner.empty())
        std::printf("banner              no paint reports: the program has no probe\n");
    std::printf("peak resident       %lld kB (VmHWM after the calls)\n", hwmKb);
    return lost == 0 ? 0 : 1;
}
