// ringvane-paged [--once] [-- COMMAND...]
//
// A paging program for Ringvane: serves <rundir>/PAGED, reads each page request the monitor sends,
// prints one line "YYYY-MM-DD HH:MM:SS page to <pager id>: <text>" and answers "OK". Started with a
// COMMAND, it then runs it for every page with the text and a newline on its standard input, so a
// mail program or a notification tool can deliver the page. A request that does not decode is
// reported on standard error and its connection closed unanswered; the service goes on. With
// --once it ends after the first page. SIGINT, SIGTERM and SIGHUP end it cleanly.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paging/page_request.h"
#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/local_socket.h"
#include "platform/rundir.h"

extern char** environ;

namespace {

constexpr int kBacklog = 8;
constexpr int kUsageStatus = 2;

void say(const std::string& text) { std::fprintf(stderr, "ringvane-paged: %s\n", text.c_str()); }

struct Options {
    bool once = false;
    std::vector<char*> command;  // null-terminated when not empty
};

bool parseOptions(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--once") {
            opt.once = true;
        } else if (a == "--") {
            if (i + 1 >= argc) return false;
            opt.command.assign(argv + i + 1, argv + argc);
            opt.command.push_back(nullptr);
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// Control bytes would break the one-line format or play tricks with the terminal.
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

void runCommand(const Options& opt, const std::string& text) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        say(std::string("cannot make a pipe: ") + std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, opt.command[0], &actions, &attr, opt.command.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[0]);
    if (rc != 0) {
        ::close(pipeFds[1]);
        say(std::string("cannot run ") + opt.command[0] + ": " + std::strerror(rc));
        return;
    }
    std::string input = text + "\n";
    // A command that does not read its input simply ends the writing (EPIPE).
    rv::writeAll(pipeFds[1], input);
    ::close(pipeFds[1]);
    int status = 0;
    pid_t w = rv::retryEintr([&] { return ::waitpid(pid, &status, 0); });
    if (w == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        say(std::string(opt.command[0]) + " ended with status " + std::to_string(WEXITSTATUS(status)));
    } else if (w == pid && WIFSIGNALED(status)) {
        say(std::string(opt.command[0]) + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
}

enum class Wake { Client, Signal };

Wake waitFor(int fd, int signalFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        int n = rv::retryEintr([&] { return ::poll(p, 2, -1); });
        if (n < 0 || p[1].revents != 0) return Wake::Signal;
        if (p[0].revents != 0) return Wake::Client;
    }
}

// Serves one connection until it closes or misbehaves. True when a page was delivered.
bool serveClient(int fd, int signalFd, const Options& opt, bool& stopping) {
    static unsigned char buffer[rv::page_record::kMaxRecord];
    bool paged = false;
    for (;;) {
        if (waitFor(fd, signalFd) == Wake::Signal) {
            stopping = true;
            return paged;
        }
        rv::Received got = rv::receiveMessage(fd, buffer, sizeof buffer);
        if (got.kind != rv::Received::Kind::Message) return paged;
        std::string why;
        std::optional<rv::DecodedPage> page;
        if (got.size > sizeof buffer) {
            why = std::to_string(got.size) + " bytes, more than a record holds";
        } else {
            page = rv::decodePageRequest({buffer, got.size}, &why);
        }
        if (!page) {
            say("bad request: " + why);
            return paged;  // closed unanswered
        }
        std::string stamp = rv::formatTimeC("%Y-%m-%d %H:%M:%S", rv::localTimeOf(rv::wallClockNow()));
        std::printf("%s page to %s: %s\n", stamp.c_str(), printable(page->pagerId).c_str(),
                    printable(page->text).c_str());
        std::fflush(stdout);
        // Answer before the command runs: the monitor waits for this reply, the command may be slow.
        rv::sendMessage(fd, "OK", 2);
        if (!opt.command.empty()) runCommand(opt, page->text);
        paged = true;
        if (opt.once) return paged;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: ringvane-paged [--once] [-- COMMAND [ARGUMENT...]]\n"
                     "  Receives Ringvane's pages and prints each one; runs COMMAND for each page with\n"
                     "  the text on its standard input. --once: end after the first page.\n");
        return kUsageStatus;
    }

    const std::string path = rv::runPath(rv::kPagingSocketName);
    if (path.empty()) {
        say("no private run folder (XDG_RUNTIME_DIR, or /tmp/ringvane-UID owned by you)");
        return 1;
    }

    // Signals arrive through a descriptor, so every wait can end on them.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, sig);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    int signalFd = ::signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0) {
        say(std::string("cannot watch signals: ") + std::strerror(errno));
        return 1;
    }

    rv::Listener listener = rv::listenLocal(path, kBacklog);
    if (listener.foreignOwner >= 0) {
        say("removed " + path + ", a socket of user " + std::to_string(listener.foreignOwner) +
            " in the run folder");
    }
    if (listener.result == rv::ListenResult::InUse) {
        say("another paging program serves " + path);
        return 1;
    }
    if (listener.result != rv::ListenResult::Listening) {
        say("cannot serve " + path + ": " + std::strerror(listener.error));
        return 1;
    }
    struct stat bound {};
    ::lstat(path.c_str(), &bound);

    const uid_t self = ::geteuid();
    bool stopping = false;
    while (!stopping) {
        if (waitFor(listener.socket.get(), signalFd) == Wake::Signal) break;
        rv::UniqueFd client = rv::acceptLocal(listener.socket.get());
        if (!client.valid()) continue;
        uid_t uid = 0;
        if (!rv::peerUid(client.get(), uid) || uid != self) {
            say("refused a request from user " + std::to_string(uid));
            continue;
        }
        if (serveClient(client.get(), signalFd, opt, stopping) && opt.once) break;
    }

    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == bound.st_dev && now.st_ino == bound.st_ino) {
        ::unlink(path.c_str());
    }
    ::close(signalFd);
    return 0;
}
