#pragma once
// A running monitor for the end-to-end figures: a monitor program started offscreen in a fresh
// working directory, with the simulated modem served from this process.
//
// The session makes three temporary folders: the working directory (SETUP.INI, NAME.INI, log.txt and
// the modem's link "modem"), a HOME whose .asoundrc sends ALSA's default device to the null sink so
// that no sound can block (a sound still lasts its length: the player waits for it), and a fresh
// 0700 XDG_RUNTIME_DIR for the control socket. The settings switch paging off and name no ring
// waves; the directory holds 499 filler callers and, last, the bench caller, who has no sound,
// picture or program, so announcing him does nothing slow. A SessionSetup adds to that.
//
// The program is build/ringvane or build/bench/ringvane-probed, the same program with a probe that
// reports every paint of the main window's banner (probed_monitor.cpp). The session hands the
// probe a pipe and collects its reports with their times.
//
// The simulator does not hold the device itself (Profile::holdsDevice off): the monitor keeps off a
// device that another process has open. startModem() starts the simulator; startMonitor() starts the monitor and returns once it has
// switched on caller-ID on the simulated modem; start() does both. The destructor ends the monitor
// with SIGTERM (SIGKILL if it has not ended after 30 s), stops the simulator and removes the
// folders. The monitor's standard output and error go to "monitor.out" in the working directory.

#include <sys/types.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "modemsim.h"
#include "test_support.h"

namespace rv::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kBenchCallerName = "Bench Caller";
inline constexpr std::string_view kBenchCallerNumber = "5557000";

// A whole decimal number of a driver's command line. False when `text` is anything else.
inline bool parseInt(std::string_view text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// One whole-number option of a driver's command line: "--name N", with N at least `least`.
struct IntOption {
    std::string_view name;
    int* value;
    int least;
};

// Reads a driver's command line: "--ringvane PATH" into `program`, and each of `options`. False for
// anything else, a missing value among it.
inline bool parseDriverOptions(int argc, char** argv, std::string& program, std::initializer_list<IntOption> options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (name == "--ringvane") {
            program = value;
            continue;
        }
        const IntOption* option = nullptr;
        for (const IntOption& o : options)
            if (o.name == name) option = &o;
        if (option == nullptr || !parseInt(value, *option->value) || *option->value < option->least) return false;
    }
    return true;
}

// What a session adds to the plain set-up.
struct SessionSetup {
    std::string setupLines;   // appended to SETUP.INI (e.g. a RingWav line)
    std::string nameSections; // appended to NAME.INI after the bench caller
    std::vector<std::pair<std::string, std::string>> files;  // more files: path in the working directory, content
    int callTimerMs = 0;      // when > 0, a probed monitor's end-of-call timer (short calls for the soak)
};

// One paint of the banner, as the probe reported it.
struct Paint {
    Clock::time_point at;   // after the banner was painted (and its window flushed)
    std::string bottom;     // the banner's bottom line: the received name, for the bench callers
};

class MonitorSession {
public:
    explicit MonitorSession(std::filesystem::path program, SessionSetup setup = {});
    ~MonitorSession();
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Starts the simulator. False, with `error` set, when it could not make its device.
    bool startModem(std::string& error);
    // Starts the monitor and waits until caller-ID is switched on and 2 s more. False, with `error`
    // set, when it could not start or the modem was not initialised within 30 s.
    bool startMonitor(std::string& error);
    bool start(std::string& error) { return startModem(error) && startMonitor(error); }

    pid_t pid() const { return pid_; }
    sim::ModemSim& modem() { return *modem_; }
    const std::filesystem::path& workDir() const { return work_.path(); }
    // The monitor's XDG_RUNTIME_DIR, where its control socket appears.
    const std::filesystem::path& runtimeDir() const { return runtime_.path(); }
    std::string modemLink() const { return (work_ / "modem").string(); }
    // The moment just before the monitor was spawned.
    Clock::time_point spawnedAt() const { return spawnedAt_; }

    // True while the monitor process exists and has not ended.
    bool running();

    // The last `bytes` of the monitor's output, to explain a failure.
    std::string outputTail(std::size_t bytes = 2000) const;

    // The probe's reports so far (none from a monitor without the probe), and a wait for the first
    // one from index `from` on that `match` accepts: its index, or nothing after `limit`.
    std::vector<Paint> paints() const;
    std::optional<std::size_t> waitForPaint(const std::function<bool(const Paint&)>& match, std::size_t from,
                                            Clock::duration limit) const;

private:
    void stopMonitor();
    void readProbe(int fd);

    std::filesystem::path program_;
    SessionSetup setup_;
    test::TempDir work_{false};
    test::TempDir home_{false};
    test::TempDir runtime_{false};
    std::unique_ptr<sim::ModemSim> modem_;
    pid_t pid_ = -1;
    Clock::time_point spawnedAt_{};

    mutable std::mutex probeMutex_;
    mutable std::condition_variable probeChanged_;
    std::vector<Paint> paints_;  // guarded by probeMutex_
    std::jthread probeReader_;
};

// A line of a /proc status file ("VmHWM:     41234 kB"): the number in it, or -1.
long long procStatusValue(pid_t pid, std::string_view key);
// The same of another file of /proc/PID written that way, such as "smaps_rollup" ("Pss:  2984 kB").
long long procFileValue(pid_t pid, std::string_view file, std::string_view key);

// A WAV file of `ms` milliseconds of silence (8 kHz, mono, 16-bit), for callers with a sound.
std::string silentWave(int ms);

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double q);

double ms(Clock::duration d);

}  // namespace rv::bench
