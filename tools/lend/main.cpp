// ringvane-lend PORT -- COMMAND...
//
// Borrows the modem's port from a running monitor for one command: asks the monitor over
// <rundir>/RINGVANE to release PORT ("CLOSE PORT"), waits for its "OK" and for the device to be
// free, runs COMMAND on this terminal, then asks the monitor to take the port back ("OPEN PORT")
// however the command ended. Exits with the command's status (128 + signal when a signal ended it).
//
// From the release to the end of the command this program keeps the device open itself, with no
// lock and no exclusive flag, so the command opens and locks it as it always does (minicom's UUCP
// lock, picocom's flock), while the monitor, which never takes a device that another process has
// open, stays off even when the command runs longer than its reopen delay or does not touch the
// device for a while.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/device_name.h"
#include "platform/fdio.h"
#include "platform/local_socket.h"
#include "platform/rundir.h"

extern char** environ;

namespace {

constexpr const char* kControlSocket = "RINGVANE";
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

enum class Answer { Ok, NoMonitor, NoReply };

// One request to the monitor on a connection of its own: the monitor serves one client at a time,
// so no connection is kept open while the command runs.
Answer ask(const std::string& socketPath, const std::string& message) {
    const long long deadline = rv::monotonicMs() + kReplyWaitMs;
    int err = 0;
    rv::UniqueFd s = rv::connectLocal(socketPath, &err);
    while (!s.valid() && err == EAGAIN && rv::monotonicMs() < deadline) {  // its backlog is full
        ::usleep(kRetryMs * 1000);
        s = rv::connectLocal(socketPath, &err);
    }
    if (!s.valid()) return err == EAGAIN ? Answer::NoReply : Answer::NoMonitor;
    // A server of another user that planted its socket in our folder is no monitor of ours.
    if (!rv::peerIsUs(s.get())) {
        say(socketPath + " is served by a program of another user; not asking it");
        return Answer::NoMonitor;
    }
    if (!rv::sendMessage(s.get(), message.data(), message.size())) return Answer::NoReply;
    pollfd p{s.get(), POLLIN, 0};
    const long long left = deadline - rv::monotonicMs();
    if (left <= 0 || rv::retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); }) <= 0)
        return Answer::NoReply;
    char reply[16];
    rv::Received got = rv::receiveMessage(s.get(), reply, sizeof reply);
    if (got.kind != rv::Received::Kind::Message || std::string_view(reply, std::min(got.size, sizeof reply)) != "OK") {
        return Answer::NoReply;
    }
    return Answer::Ok;
}

enum class Device { Free, Held, Unusable };

// The same test the monitor makes before it uses a device: an exclusive, non-blocking lock.
Device probeDevice(const std::string& path, int& err) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return (err == EBUSY || err == EAGAIN || err == EINTR) ? Device::Held : Device::Unusable;
    }
    Device result = Device::Free;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno;
        result = (err == EWOULDBLOCK || err == EINTR) ? Device::Held : Device::Unusable;
    }
    ::close(fd);  // also drops the lock
    return result;
}

// Waits until the device is free, at most kDeviceWaitMs: the monitor may answer before its modem
// thread has let go of the port.
bool waitForDevice(const std::string& path) {
    const long long deadline = rv::monotonicMs() + kDeviceWaitMs;
    int err = 0;
    for (;;) {
        Device d = probeDevice(path, err);
        if (d == Device::Free) return true;
        if (d == Device::Unusable) {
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

    const std::string socketPath = rv::runPath(kControlSocket);
    bool monitor = false;
    if (socketPath.empty()) {
        say("no private run folder (XDG_RUNTIME_DIR, or /tmp/ringvane-UID owned by you)");
    } else {
        switch (ask(socketPath, "CLOSE " + port)) {
            case Answer::Ok:
                monitor = true;
                break;
            case Answer::NoReply:
                monitor = true;
                say("the monitor did not answer the release request");
                break;
            case Answer::NoMonitor:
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

    if (monitor && ask(socketPath, "OPEN " + port) != Answer::Ok) {
        say("the monitor did not answer the request to take " + port + " back");
    }
    return status;
}
