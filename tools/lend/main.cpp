// ringvane-lend PORT -- COMMAND...
//
// Borrows the modem's port from a running monitor for one command: asks the monitor over
// <rundir>/RINGVANE to release PORT ("CLOSE PORT"), waits for its "OK" and for the device to be
// free, runs COMMAND on this terminal, then asks the monitor to take the port back ("OPEN PORT")
// however the command ended. Exits with the command's status (128 + signal when a signal ended it).
//
// From the release to the end of the command this program keeps the device open itself, with no
// lock and no exclusive flag, so the command opens and locks it in its own way (minicom's UUCP
// lock, picocom's flock), while the monitor, which never takes a device that another process has
// open, stays off even when the command runs longer than its reopen delay or does not touch the
// device for a while.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/device_name.h"
#include "platform/device_users.h"
#include "platform/fdio.h"
#include "platform/rundir.h"
#include "portshare/control_client.h"
#include "portshare/control_socket.h"

extern char** environ;

namespace {

// The monitor answers CLOSE within 3 s and OPEN after 2 s, but it serves one client at a time, so
// another borrower's request may come first.
constexpr int kReplyWaitMs = 30000;
constexpr int kDeviceWaitMs = 10000;
constexpr int kRetryMs = 100;
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;
constexpr int kCannotRunStatus = 127;

volatile sig_atomic_t childPid = 0;

void say(const std::string& text) { std::fprintf(stderr, "ringvane-lend: %s\n", text.c_str()); }

// One request to the monitor, on a connection of its own, so that no connection is kept open while
// the command runs.
rv::ControlAnswer ask(const std::string& socketPath, uint32_t action, const std::string& port) {
    const std::string request = rv::controlRequest(action, port);
    const rv::ControlAnswer answer = rv::askControlServer(socketPath, request, {kReplyWaitMs});
    if (answer == rv::ControlAnswer::ForeignServer)
        say(socketPath + " is served by a program of another user; not asking it");
    return answer;
}

// Waits until the device is free, at most kDeviceWaitMs: the monitor may answer before its modem
// thread has let go of the port. The test is the one the monitor makes before it uses a device.
bool waitForDevice(const std::string& path) {
    const long long deadline = rv::monotonicMs() + kDeviceWaitMs;
    for (;;) {
        int err = 0;
        const rv::DeviceAccess access = rv::probeDevice(path, &err);
        if (access == rv::DeviceAccess::Free) return true;
        if (access == rv::DeviceAccess::Unusable) {
            say("cannot use " + path + ": " + std::strerror(err));
            return false;
        }
        if (rv::monotonicMs() >= deadline) {
            say(path + " is still held by another program");
            return false;
        }
        ::usleep(kRetryMs * 1000);
    }
}

void forwardSignal(int sig) {
    if (childPid > 0) ::kill(childPid, sig);
}

// Runs the command on this terminal and returns its status. While it runs, keyboard interrupts are
// left to the command, and termination requests are passed on to it, so that this program lives to
// give the port back.
int runCommand(char** argv) {
    struct sigaction ignore {}, forward {}, oldInt {}, oldQuit {}, oldTerm {}, oldHup {};
    ignore.sa_handler = SIG_IGN;
    forward.sa_handler = forwardSignal;
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    ::sigaction(SIGTERM, &forward, &oldTerm);
    ::sigaction(SIGHUP, &forward, &oldHup);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    int result = kCannotRunStatus;
    if (rc != 0) {
        say(std::string("cannot run ") + argv[0] + ": " + std::strerror(rc));
    } else {
        childPid = pid;
        pid_t w = rv::retryEintr([&] { return ::waitpid(pid, &status, 0); });
        childPid = 0;
        if (w == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
        else if (w == pid && WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
        else result = kFailureStatus;
    }

    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    return result;
}

int usage() {
    std::fprintf(stderr,
                 "usage: ringvane-lend PORT -- COMMAND [ARGUMENT...]\n"
                 "  Asks the running Ringvane monitor to release PORT (such as COM2), runs COMMAND,\n"
                 "  then gives the port back. Exits with the command's status.\n");
    return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string_view(argv[2]) != "--" || argv[1][0] == '\0') return usage();
    const std::string port = argv[1];
    const std::string device = rv::devicePathFor(port);

    const std::string socketPath = rv::runPath(rv::kControlSocketName);
    bool monitor = false;
    if (socketPath.empty()) {
        say("no private run folder (XDG_RUNTIME_DIR, or /tmp/ringvane-UID owned by you)");
    } else {
        switch (ask(socketPath, rv::control_action::close, port)) {
        case rv::ControlAnswer::Ok: monitor = true; break;
        case rv::ControlAnswer::NoReply:
            monitor = true;
            say("the monitor did not answer the release request");
            break;
        case rv::ControlAnswer::NoServer:
        case rv::ControlAnswer::ForeignServer:
            say("no monitor answers at " + socketPath + "; running the command without it");
            break;
        }
    }

    int status = kFailureStatus;
    if (waitForDevice(device)) {
        // Not inherited by the command (close-on-exec); closed before the port is asked back.
        rv::UniqueFd guard(rv::retryEintr(
            [&] { return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
        if (!guard.valid()) say("cannot keep " + device + " guarded: " + std::strerror(errno));
        status = runCommand(argv + 3);
    }

    if (monitor && ask(socketPath, rv::control_action::open, port) != rv::ControlAnswer::Ok)
        say("the monitor did not answer the request to take " + port + " back");
    return status;
}
