/*
 * Spawns the monitor, listens to its probe on a thread and ends it again. The constructor writes
 * the folders' files and creates the simulator; startModem() has to come before startMonitor(),
 * which waits for a command to reach that simulator. The reader thread turns the pipe's lines into
 * entries of paints_, which paints() and waitForPaint() read under probeMutex_. pid_ is above 0
 * while there is a child to reap, and running() and stopMonitor() set it to -1 afterwards. The
 * free functions at the end read /proc, build a silent WAV and work out figures.
 */
#include "monitor_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "bench_data.h"

extern char** environ;

namespace rv::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInitLimit = 30s;
constexpr auto kSettle = 2s;  // after caller-ID is on, the rest of the start-up finishes
constexpr auto kExitLimit = 30s;
// The arrival of this command at the simulated modem is what startMonitor() takes as the end of
// the modem's initialisation.
constexpr std::string_view kEnableCommand = "AT #CID=1";
constexpr int kProbeFd = 3;            // the probe's descriptor in the monitor
constexpr int kProbeLookMs = 100;      // the probe reader looks this often whether to stop

// Paging off and no ring waves: nothing but the announcement itself happens for a call.
const std::string kSetupIni =
    "MainWinPosition\t= 120 300 640 200 Open\n"
    "ViewWinPosition\t= 780 300 320 240 Open\n"
    "ModemType\t\t= Supra\n"
    "StretchPicture\t\t= Disabled\n"
    "ModemInitString\t= \"ATZ\"\n"
    "SaveNamesOnExit\t= Disabled\n"
    "Port\t\t\t= \"./modem\"\n"
    "Baud\t\t\t= 9600\n"
    "Parity\t\t\t= None\n"
    "DataBits\t\t= 8\n"
    "StopBits\t\t= 1\n"
    "Pager\t\t\t= Disabled\n"
    "PagerSchAtOverride\t= Disabled\n"
    "PagerLogging\t\t= Disabled\n"
    "PagerSch\t\t= Disabled\n"
    "PagerAT\t\t= Disabled\n"
    "PageDelay\t\t= 0\n";

std::string nameIniWithBenchCaller() {
    return nameIni(499) + "[" + std::string(kBenchCallerName) + "]\nPhoneNumber\t\t= \"" +
           std::string(kBenchCallerNumber) + "\"\n";
}

// The environment of the driver, with the display, HOME and the runtime folder replaced, and the
// probe's variables added.
std::vector<std::string> monitorEnvironment(const std::filesystem::path& home, const std::filesystem::path& runtime,
                                            int callTimerMs) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                    "XDG_RUNTIME_DIR=" + runtime.string(),
                                    "RINGVANE_PROBE_FD=" + std::to_string(kProbeFd)};
    // Left out when 0; a value in the driver's own environment is dropped below as well, so it
    // cannot reach the monitor.
    if (callTimerMs > 0) env.push_back("RINGVANE_BENCH_CALL_TIMER_MS=" + std::to_string(callTimerMs));
    // Each prefix ends in "=", so HOME= does not also drop a variable such as HOMEPAGE. The two
    // display variables are dropped without a replacement.
    constexpr std::string_view kReplaced[] = {"QT_QPA_PLATFORM=", "HOME=", "XDG_RUNTIME_DIR=", "DISPLAY=",
                                              "WAYLAND_DISPLAY=", "RINGVANE_PROBE_FD=",
                                              "RINGVANE_BENCH_CALL_TIMER_MS="};
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        bool replaced = false;
        for (std::string_view prefix : kReplaced) replaced = replaced || v.starts_with(prefix);
        if (!replaced) env.emplace_back(v);
    }
    return env;
}

// "paint NS TEXT": the probe's report of one paint.
std::optional<Paint> parsePaint(std::string_view line) {
    constexpr std::string_view kWord = "paint ";
    if (!line.starts_with(kWord)) return std::nullopt;
    line.remove_prefix(kWord.size());
    long long ns = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), ns);
    if (ec != std::errc()) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    // Only the separator goes; further spaces belong to the text, which may also be empty.
    if (line.starts_with(' ')) line.remove_prefix(1);
    return Paint{Clock::time_point(std::chrono::nanoseconds(ns)), std::string(line)};
}

// Lowest byte first, whatever the host's byte order: 8000 (0x1F40) in 4 bytes becomes 40 1F 00 00.
void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

MonitorSession::MonitorSession(std::filesystem::path program, SessionSetup setup)
    : program_(std::move(program)), setup_(std::move(setup)) {
    ::chmod(runtime_.path().c_str(), 0700);
    test::writeFile(home_ / ".asoundrc", "pcm.!default {\n  type null\n}\n");
    test::writeFile(work_ / "SETUP.INI", kSetupIni + setup_.setupLines);
    test::writeFile(work_ / "NAME.INI", nameIniWithBenchCaller() + setup_.nameSections);
    for (const auto& [path, content] : setup_.files) {
        // A path such as "sounds/a.wav" needs its folder made first.
        std::filesystem::create_directories((work_ / path).parent_path());
        test::writeFile(work_ / path, content);
    }
    // The monitor keeps off a device that another process has open, so the simulator (in this
    // process) must not hold its own side of it.
    sim::Profile profile;
    profile.holdsDevice = false;
    modem_ = std::make_unique<sim::ModemSim>(work_ / "modem", profile);
}

MonitorSession::~MonitorSession() {
    // The monitor goes first, while the modem it talks to is still being served.
    stopMonitor();
    probeReader_ = {};  // requests its stop and joins it
    modem_->stop();
}

bool MonitorSession::startModem(std::string& error) {
    if (!modem_->start()) {
        error = "the simulated modem could not make its device";
        return false;
    }
    return true;
}

bool MonitorSession::startMonitor(std::string& error) {
    int probe[2];
    // Close-on-exec keeps both original ends out of the monitor; the dup2 action below gives it
    // the write end alone, as kProbeFd.
    if (::pipe2(probe, O_CLOEXEC) != 0) {
        error = "no pipe for the probe";
        return false;
    }
    std::vector<std::string> env = monitorEnvironment(home_.path(), runtime_.path(), setup_.callTimerMs);
    std::vector<char*> envp;
    // These pointers lead into env's strings, so env must stay unchanged until the spawn is done.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "ringvane";
    char* argv[] = {arg0.data(), nullptr};

    const std::string out = (work_ / "monitor.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in order and before the program is executed, so a relative program_ would be
    // looked up in the working directory.
    posix_spawn_file_actions_addchdir_np(&actions, work_.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, probe[1], kProbeFd);
    spawnedAt_ = Clock::now();
    const int rc = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(probe[1]);
    if (rc != 0) {
        ::close(probe[0]);
        // After a failed spawn the value of pid_ is unspecified; -1 keeps running() and
        // stopMonitor() from acting on it.
        pid_ = -1;
        error = "could not start " + program_.string() + ": " + std::strerror(rc);
        return false;
    }
    // The thread owns the pipe's read end and closes it on leaving.
    probeReader_ = std::jthread([this, fd = probe[0]](std::stop_token stop) {
        std::string pending;
        char buf[4096];
        while (!stop.stop_requested()) {
            pollfd p{fd, POLLIN, 0};
            // The timeout lets the loop see a stop request even when the monitor paints nothing.
            if (::poll(&p, 1, kProbeLookMs) <= 0) continue;
            ssize_t n = ::read(fd, buf, sizeof buf);
            // 0 means end of file: this process closed its write end after the spawn, so the pipe
            // ends with the monitor.
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t eol;
            // One read may hold several reports or part of one; an unfinished line stays in
            // pending for the next read.
            while ((eol = pending.find('\n')) != std::string::npos) {
                if (auto paint = parsePaint(std::string_view(pending).substr(0, eol))) {
                    std::lock_guard lock(probeMutex_);
                    paints_.push_back(std::move(*paint));
                    probeChanged_.notify_all();
                }
                pending.erase(0, eol + 1);
            }
        }
        ::close(fd);
    });

    const auto end = Clock::now() + kInitLimit;
    while (modem_->findCommand(kEnableCommand) < 0) {
        // Checked on every round, so a monitor that dies early is reported at once with its output
        // instead of after the whole limit.
        if (!running()) {
            error = "the monitor ended during start-up:\n" + outputTail();
            return false;
        }
        if (Clock::now() > end) {
            error = "the monitor did not switch caller-ID on within 30 s";
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(kSettle);
    if (!running()) {
        error = "the monitor ended after start-up:\n" + outputTail();
        return false;
    }
    return true;
}

// Also reaps a monitor that has ended. Its pid is then forgotten, since the system may give the
// number to another process, which stopMonitor() must not signal.
bool MonitorSession::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string MonitorSession::outputTail(std::size_t bytes) const {
    std::string all = test::readFile(work_ / "monitor.out");
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

std::vector<Paint> MonitorSession::paints() const {
    std::lock_guard lock(probeMutex_);
    return paints_;
}

// `match` runs with probeMutex_ held, so it must not call paints() or waitForPaint(), and it holds
// up the reader while it runs. Paints already recorded are tried even when the limit has passed.
std::optional<std::size_t> MonitorSession::waitForPaint(const std::function<bool(const Paint&)>& match,
                                                        std::size_t from, Clock::duration limit) const {
    std::unique_lock lock(probeMutex_);
    const auto end = Clock::now() + limit;
    for (std::size_t i = from;; ++i) {
        while (i >= paints_.size()) {
            // A paint may arrive just as the wait times out, so the size is looked at once more
            // before giving up.
            if (probeChanged_.wait_until(lock, end) == std::cv_status::timeout && i >= paints_.size())
                return std::nullopt;
        }
        if (match(paints_[i])) return i;
    }
}

void MonitorSession::stopMonitor() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    const auto end = Clock::now() + kExitLimit;
    while (Clock::now() < end) {
        // Waiting without blocking both notices the end and reaps the child.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

long long procStatusValue(pid_t pid, std::string_view key) {
    return procFileValue(pid, "status", key);
}

long long procFileValue(pid_t pid, std::string_view file, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(file));
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so "Pss" does not match a "Pss_Anon:" line.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::size_t at = line.find_first_not_of(" \t", key.size() + 1);
        if (at == std::string::npos) return -1;
        long long value = -1;
        // Stops at the first non-digit, leaving out the unit; without a number, value stays -1.
        std::from_chars(line.data() + at, line.data() + line.size(), value);
        return value;
    }
    return -1;
}

std::string silentWave(int ms) {
    constexpr uint32_t kRate = 8000;
    // The product is 32-bit, so ms must lie between 0 and 536870. For 500 ms: 4000 frames, 8000
    // data bytes.
    const uint32_t frames = kRate * static_cast<uint32_t>(ms) / 1000;
    const uint32_t dataBytes = frames * 2;
    std::string w = "RIFF";
    // The size of all that follows this field: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the
    // data header, then the samples; 8036 for 500 ms.
    putLe(w, 36 + dataBytes, 4);
    w += "WAVEfmt ";
    putLe(w, 16, 4);
    putLe(w, 1, 2);           // PCM
    putLe(w, 1, 2);           // mono
    putLe(w, kRate, 4);
    putLe(w, kRate * 2, 4);   // bytes per second
    putLe(w, 2, 2);           // bytes per frame
    putLe(w, 16, 2);          // bits per sample
    w += "data";
    putLe(w, dataBytes, 4);
    w.append(dataBytes, '\0');
    return w;
}

// Needs ascending values and at least one of them. With 5 values and q = 0.5, the rank is
// ceil(2.5) = 3, so the result is sorted[2]; the clamp makes q = 0 give the smallest.
double percentile(const std::vector<double>& sorted, double q) {
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace rv::bench
