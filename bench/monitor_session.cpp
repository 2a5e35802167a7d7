#include "monitor_session.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_data.h"

extern char** environ;

namespace rv::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInitLimit = 30s;
constexpr auto kSettle = 2s;  // after caller-ID is on, the rest of the start-up finishes
constexpr auto kExitLimit = 30s;
constexpr std::string_view kEnableCommand = "AT #CID=1";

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

// The environment of the driver, with the display, HOME and the runtime folder replaced.
std::vector<std::string> monitorEnvironment(const std::filesystem::path& home,
                                            const std::filesystem::path& runtime) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                    "XDG_RUNTIME_DIR=" + runtime.string()};
    constexpr std::string_view kReplaced[] = {"QT_QPA_PLATFORM=", "HOME=", "XDG_RUNTIME_DIR=", "DISPLAY=",
                                              "WAYLAND_DISPLAY="};
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        bool replaced = false;
        for (std::string_view prefix : kReplaced) replaced = replaced || v.starts_with(prefix);
        if (!replaced) env.emplace_back(v);
    }
    return env;
}

}  // namespace

MonitorSession::MonitorSession(std::filesystem::path program) : program_(std::move(program)) {
    ::chmod(runtime_.path().c_str(), 0700);
    test::writeFile(home_ / ".asoundrc", "pcm.!default {\n  type null\n}\n");
    test::writeFile(work_ / "SETUP.INI", kSetupIni);
    test::writeFile(work_ / "NAME.INI", nameIniWithBenchCaller());
    modem_ = std::make_unique<sim::ModemSim>(work_ / "modem");
}

MonitorSession::~MonitorSession() {
    stopMonitor();
    modem_->stop();
}

bool MonitorSession::start(std::string& error) {
    if (!modem_->start()) {
        error = "the simulated modem could not make its device";
        return false;
    }

    std::vector<std::string> env = monitorEnvironment(home_.path(), runtime_.path());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "ringvane";
    char* argv[] = {arg0.data(), nullptr};

    const std::string out = (work_ / "monitor.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work_.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        error = "could not start " + program_.string() + ": " + std::strerror(rc);
        return false;
    }

    const auto end = std::chrono::steady_clock::now() + kInitLimit;
    while (modem_->findCommand(kEnableCommand) < 0) {
        if (!running()) {
            error = "the monitor ended during start-up:\n" + outputTail();
            return false;
        }
        if (std::chrono::steady_clock::now() > end) {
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

void MonitorSession::stopMonitor() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kExitLimit;
    while (std::chrono::steady_clock::now() < end) {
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::size_t at = line.find_first_not_of(" \t", key.size() + 1);
        if (at == std::string::npos) return -1;
        long long value = -1;
        std::from_chars(line.data() + at, line.data() + line.size(), value);
        return value;
    }
    return -1;
}

}  // namespace rv::bench
