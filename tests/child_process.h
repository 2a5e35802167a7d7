#pragma once
// Starts one of the project's programs as a child process of a test: in a working directory of its
// own, with the environment the test chooses, its output in a file, and, when asked, a pipe to its
// standard input. The child starts with every signal at its default and none blocked, whatever the
// test process has done with its own. The destructor kills and reaps a child that still runs, so a
// failing test leaves no process behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace rv::test {

// A program of the build directory, such as "ringvane" or "ringvane-modemsim".
inline std::string programPath(std::string_view name) {
    return std::string(RINGVANE_BINARY_DIR) + "/" + std::string(name);
}

// This process's environment with the "NAME=value" texts of `set` put in (replacing variables of
// the same name) and the variables named in `drop` left out.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                                const std::vector<std::string>& drop = {}) {
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env(set);
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& s : set) replaced = replaced || nameOf(s) == nameOf(entry);
        for (const std::string& d : drop) replaced = replaced || d == nameOf(entry);
        if (!replaced) env.emplace_back(entry);
    }
    return env;
}

struct ChildSetup {
    std::filesystem::path workDir;         // empty: the test's own
    std::vector<std::string> environment;  // the complete "NAME=value" list; empty: the test's own
    std::filesystem::path output;          // standard output and error; empty: /dev/null
    bool inputPipe = false;                // standard input fed by send(); otherwise /dev/null
};

class ChildProcess {
public:
    // argv[0] is the program's file name; `args` follow it.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildSetup& setup = {}) {
        std::vector<std::string> argStore{std::filesystem::path(program).filename().string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore = setup.environment.empty() ? environmentWith({}) : setup.environment;
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        int input[2] = {-1, -1};
        if (setup.inputPipe) {
            // A child that has ended must not take the test down with SIGPIPE on the next send().
            ::signal(SIGPIPE, SIG_IGN);
            if (::pipe2(input, O_CLOEXEC) != 0) return;
        }
        const std::string output = setup.output.empty() ? "/dev/null" : setup.output.string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!setup.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.workDir.c_str());
        if (setup.inputPipe) posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (setup.inputPipe) {
            ::close(input[0]);
            input_ = input[1];
        }
        if (rc != 0) pid_ = -1;
    }

    ~ChildProcess() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True while the child has not ended (it is not reaped here).
    bool running() const {
        if (pid_ <= 0) return false;
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // Writes `text` to the child's standard input. False when it could not all be written.
    bool send(std::string_view text) {
        while (!text.empty() && input_ >= 0) {
            ssize_t n = ::write(input_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return text.empty();
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The exit status (128 + the signal's number when a signal ended it), or -1 when the child has
    // not ended within `limit`.
    int waitForExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Looks at `ready` every 20 ms until it holds or `limit` has passed. True when it held.
template <class Ready>
bool waitUntil(std::chrono::milliseconds limit, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    return waitUntil(limit, [&] { return std::filesystem::exists(path); });
}

}  // namespace rv::test
