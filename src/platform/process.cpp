#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/fdio.h"
#include "platform/thread_name.h"

extern char** environ;

namespace rv {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kNullDevice = "/dev/null";

// posix_spawn's two setup records, released however the start ends.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_) {
            posix_spawnattr_destroy(&attr_);
            return;
        }
        ok_ = configure();
    }
    ~SpawnSetup() {
        if (!ok_) return;
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    bool configure() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // A new session detaches the command from our terminal and process group. Signals we block
        // or ignore (the shut-down handling may do both) must not carry over into the command.
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return posix_spawnattr_setflags(&attr_, flags) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               posix_spawn_file_actions_addopen(&actions_, 0, kNullDevice, O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions_, 1, kNullDevice, O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0 &&
               // Our descriptors are O_CLOEXEC, but a library's may not be.
               posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }

    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

void reap(pid_t pid) {
    nameThisThread("rv-reaper");
    int status = 0;
    retryEintr([&] { return ::waitpid(pid, &status, 0); });
}

}  // namespace

pid_t spawnDetached(std::string_view command) {
    SpawnSetup setup;
    if (!setup.ok()) return -1;

    std::string text(command);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, text.data(), nullptr};

    pid_t pid = -1;
    if (posix_spawn(&pid, kShell, setup.actions(), setup.attr(), argv, environ) != 0) return -1;
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        // No thread for the wait: the child still runs, and is reaped when we end.
    }
    return pid;
}

}  // namespace rv
