// idle_usage: what the running monitor costs while no call comes: CPU share, wake-ups per second and
// peak resident memory.
//
//   idle_usage [--ringvane PATH] [--seconds N] [--settle N]
//
// The monitor runs with the simulated modem attached (served from this process) and caller-ID on.
// After `settle` seconds (default 5) the driver reads, from /proc:
// - the process's utime + stime (/proc/PID/stat, in clock ticks), and every thread's run time in
//   nanoseconds (/proc/PID/task/TID/schedstat) as a finer cross-check;
// - every thread's voluntary and involuntary context switches (/proc/PID/task/TID/status): each one is
//   the thread going to sleep or being put off the CPU, so their sum is the process's wake-ups;
// then again `seconds` later (default 60), and reports the differences per second, thread by thread,
// and VmHWM, the peak resident set of the whole run.
//
// For scale, a reference thread in this driver does nothing but sleep 50 ms at a time over the same
// period; its run time per wake-up is what one wake-up costs on this machine before any work is done.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stop_token>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "monitor_session.h"

namespace {

struct Options {
    std::string program = RINGVANE_PROGRAM;
    int seconds = 60;
    int settleSeconds = 5;
};

bool parseOptions(int argc, char** argv, Options& o) {
    return rv::bench::parseDriverOptions(argc, argv, o.program,
                                         {{"--seconds", &o.seconds, 1}, {"--settle", &o.settleSeconds, 0}});
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ThreadSample {
    std::string name;
    long long switches = 0;   // voluntary + involuntary
    long long runNs = 0;      // from schedstat
};

struct Sample {
    long long ticks = -1;  // utime + stime of the whole process, threads that ended included
    std::map<int, ThreadSample> threads;
};

// utime and stime are fields 14 and 15; counting starts after the command name's closing parenthesis,
// which is field 2 and may itself hold blanks.
long long processTicks(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(stat.substr(at + 1));
    std::string field;
    long long utime = -1, stime = -1;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) std::from_chars(field.data(), field.data() + field.size(), utime);
        if (n == 15) {
            std::from_chars(field.data(), field.data() + field.size(), stime);
            break;
        }
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// The number on the line "KEY:" of a status file; "voluntary_ctxt_switches" must not match inside
// "nonvoluntary_ctxt_switches", so the key is looked for at a line start.
long long statusValue(const std::string& status, std::string_view key) {
    std::string line = "\n";
    line += key;
    line += ':';
    std::size_t at = status.find(line);
    if (at == std::string::npos) return 0;
    std::istringstream in(status.substr(at + line.size()));
    long long v = 0;
    in >> v;
    return v;
}

Sample takeSample(pid_t pid) {
    Sample s;
    s.ticks = processTicks(pid);
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        int tid = 0;
        const std::string id = entry.path().filename().string();
        if (!rv::bench::parseInt(id, tid)) continue;
        ThreadSample t;
        t.name = readText(entry.path() / "comm");
        if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        const std::string status = readText(entry.path() / "status");
        t.switches = statusValue(status, "voluntary_ctxt_switches") + statusValue(status, "nonvoluntary_ctxt_switches");
        std::istringstream(readText(entry.path() / "schedstat")) >> t.runNs;
        s.threads[tid] = t;
    }
    return s;
}

long long threadRunNs(pid_t tid) {
    long long ns = -1;
    std::istringstream(readText("/proc/self/task/" + std::to_string(tid) + "/schedstat")) >> ns;
    return ns;
}

// A thread that only sleeps in 50 ms steps, like the serial reader does between its passes.
class ReferenceSleeper {
public:
    ReferenceSleeper()
        : thread_([this](std::stop_token stop) {
              tid_.store(static_cast<pid_t>(::syscall(SYS_gettid)));
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  wakes_.fetch_add(1);
              }
          }) {
        while (tid_.load() == 0) std::this_thread::yield();
    }
    long long wakes() const { return wakes_.load(); }
    long long runNs() const { return threadRunNs(tid_.load()); }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<long long> wakes_{0};
    std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::cerr << "usage: idle_usage [--ringvane PATH] [--seconds N] [--settle N]\n";
        return 2;
    }
    rv::bench::MonitorSession session(o.program);
    std::string error;
    if (!session.start(error)) {
        std::cerr << "idle_usage: " << error << "\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(o.settleSeconds));

    const pid_t pid = session.pid();
    ReferenceSleeper reference;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long referenceWakes0 = reference.wakes(), referenceNs0 = reference.runNs();
    const Sample before = takeSample(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const Sample after = takeSample(pid);
    const long long referenceWakes = reference.wakes() - referenceWakes0;
    const long long referenceNs = reference.runNs() - referenceNs0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long hwmKb = rv::bench::procStatusValue(pid, "VmHWM");
    const long long rssKb = rv::bench::procStatusValue(pid, "VmRSS");
    if (!session.running() || before.ticks < 0 || after.ticks < 0) {
        std::cerr << "idle_usage: the monitor ended during the measurement:\n" << session.outputTail() << "\n";
        return 1;
    }

    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double cpuSeconds = static_cast<double>(after.ticks - before.ticks) / tick;
    long long switches = 0, runNs = 0;
    int ended = 0;
    std::printf("%-7s %-16s %12s %12s\n", "thread", "name", "wake-ups/s", "CPU ms");
    for (const auto& [tid, a] : after.threads) {
        auto b = before.threads.find(tid);
        const long long sw = a.switches - (b == before.threads.end() ? 0 : b->second.switches);
        const long long ns = a.runNs - (b == before.threads.end() ? 0 : b->second.runNs);
        switches += sw;
        runNs += ns;
        std::printf("%-7d %-16s %12.2f %12.3f\n", tid, a.name.c_str(), static_cast<double>(sw) / elapsed,
                    static_cast<double>(ns) / 1e6);
    }
    for (const auto& [tid, b] : before.threads) ended += after.threads.count(tid) == 0;

    std::printf("\nmeasured over       %.1f s (after %d s of settling)\n", elapsed, o.settleSeconds);
    std::printf("threads             %zu (%d ended during the measurement, their switches not counted)\n",
                after.threads.size(), ended);
    std::printf("CPU share           %.3f %% of one core (utime+stime: %.2f s)\n", 100.0 * cpuSeconds / elapsed,
                cpuSeconds);
    std::printf("CPU share, schedstat %.4f %% of one core (%.1f ms run time)\n",
                100.0 * static_cast<double>(runNs) / 1e9 / elapsed, static_cast<double>(runNs) / 1e6);
    std::printf("wake-ups            %.1f per second\n", static_cast<double>(switches) / elapsed);
    std::printf("peak resident       %lld kB (VmHWM); resident now %lld kB\n", hwmKb, rssKb);
    if (referenceWakes > 0)
        std::printf("reference           a bare 50 ms sleep loop here: %.1f us of CPU per wake-up\n",
                    static_cast<double>(referenceNs) / 1e3 / static_cast<double>(referenceWakes));
    return 0;
}
