#pragma once
// A running monitor for the end-to-end figures: build/ringvane started offscreen in a fresh working
// directory, with the simulated modem served from this process.
//
// The session makes three temporary folders: the working directory (SETUP.INI, NAME.INI, log.txt and
// the modem's link "modem"), a HOME whose .asoundrc sends ALSA's default device to the null sink so
// that no sound can block, and a fresh 0700 XDG_RUNTIME_DIR for the control socket. The settings
// switch paging off and name no ring waves; the directory holds 499 filler callers and, last, the
// bench caller, who has no sound, picture or program, so announcing him does nothing slow.
//
// start() returns once the monitor has switched on caller-ID on the simulated modem. The destructor
// ends the monitor with SIGTERM (SIGKILL if it has not ended after 30 s), stops the simulator and
// removes the folders. The monitor's standard output and error go to "monitor.out" in the working
// directory.

#include <sys/types.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "modemsim.h"
#include "test_support.h"

namespace rv::bench {

inline constexpr std::string_view kBenchCallerName = "Bench Caller";
inline constexpr std::string_view kBenchCallerNumber = "5557000";

// A whole decimal number of a driver's command line. False when `text` is anything else.
inline bool parseInt(std::string_view text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

class MonitorSession {
public:
    explicit MonitorSession(std::filesystem::path program);
    ~MonitorSession();
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Starts the simulator and the monitor and waits until caller-ID is switched on. False, with
    // `error` set, when either could not start or the modem was not initialised within 30 s.
    bool start(std::string& error);

    pid_t pid() const { return pid_; }
    sim::ModemSim& modem() { return *modem_; }
    const std::filesystem::path& workDir() const { return work_.path(); }

    // True while the monitor process exists and has not ended.
    bool running();

    // The last `bytes` of the monitor's output, to explain a failure.
    std::string outputTail(std::size_t bytes = 2000) const;

private:
    void stopMonitor();

    std::filesystem::path program_;
    test::TempDir work_{false};
    test::TempDir home_{false};
    test::TempDir runtime_{false};
    std::unique_ptr<sim::ModemSim> modem_;
    pid_t pid_ = -1;
};

// A line of a /proc status file ("VmHWM:     41234 kB"): the number in it, or -1.
long long procStatusValue(pid_t pid, std::string_view key);

}  // namespace rv::bench
