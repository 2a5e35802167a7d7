// ringvane-modemsim: the simulated caller-ID modem as a program, for the demo and end-to-end tests.
// See kUsage below, and script.h for the call script format.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "modemsim.h"
#include "platform/clock.h"
#include "script.h"

namespace {

constexpr const char* kUsage = R"(Usage: ringvane-modemsim --link PATH [options] [CALL-SCRIPT...]

A simulated caller-ID modem on a pseudo-terminal. PATH becomes a symlink to the device; give it to
the monitor as its Port (for example "Port = /tmp/ringvane-modem" in SETUP.INI). Like a real modem's
device, nobody has it open until a program opens it.

Options:
  --link PATH      where to publish the device (required)
  --accepts WHICH  the caller-ID command answered OK: cid (AT #CID=1, the default), ccid
                   (AT %CCID=1), s42 (AT S42.2=1), vcid (AT+VCID=1) or none; the others are
                   answered ERROR
  --echo           echo every received byte
  --hold           keep the device open itself; the monitor then sees it in use and keeps off
  --mute           answer no command at all
  --maker TEXT     answer AT+GMI with TEXT (and OK)
  --model TEXT     answer AT+GMM with TEXT (and OK)
  --play FILE      play one call script at start
  --every N        every N seconds play the next CALL-SCRIPT, in turn, the first after N seconds
  --record FILE    append every received read to FILE as "MS BYTES" (\r, \n, \xHH escapes)
  --help           this text

Commands, one a line on standard input:
  call FILE        play a call script
  send TEXT        send TEXT (with \r \n \t \\ \xHH escapes) as it is
  vanish           close the device and remove the link, like an unplugged modem
  return           a new device behind the same link
  quit             end the program; SIGINT and SIGTERM end it too. At the end of its input the
                   simulator runs on (with --every, calls go on) until a signal ends it

Call scripts are text files, a line a step: "@ring COUNT GAP-MS", "@pause MS", "@raw TEXT",
"# comment", or a line the modem sends, followed by CR LF.
)";

// The signal handler and main's loop share just this flag and the pipe: the flag tells the loop to
// end, and the byte in the pipe wakes its poll. The byte is left unread, since the loop tests the
// flag before it polls again.
std::atomic<bool> quitSignal{false};
int wakePipe[2] = {-1, -1};

// Runs in signal context, so it keeps to an atomic store and write(), which are allowed there;
// printing or taking a lock could deadlock. The flag is set before the byte is written, so a loop
// woken by the pipe finds it set.
extern "C" void onSignal(int) {
    quitSignal.store(true);
    if (wakePipe[1] >= 0) {
        char c = 'q';
        [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &c, 1);
    }
}

struct Options {
    std::string link;
    // Turns off Profile's default of true; --hold turns it back on.
    rv::sim::Profile profile{.holdsDevice = false};
    std::string playFile;
    int everySeconds = 0;
    std::string recordFile;
    std::vector<std::string> calls;
};

// Writes `out` on an exact match only, so a refused word leaves the earlier choice in place.
// Letter case counts: "CID" is refused.
bool parseAccepts(std::string_view word, rv::sim::Accepts& out) {
    struct Row {
        std::string_view name;
        rv::sim::Accepts value;
    };
    constexpr Row kRows[] = {{"cid", rv::sim::Accepts::cid},
                             {"ccid", rv::sim::Accepts::ccid},
                             {"s42", rv::sim::Accepts::s42},
                             {"vcid", rv::sim::Accepts::vcid},
                             {"none", rv::sim::Accepts::none}};
    for (const Row& r : kRows)
        if (r.name == word) {
            out = r.value;
            return true;
        }
    return false;
}

// 0 to run, 1 on a usage error, 2 after --help.
int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Moves i onto the value, so that the loop does not read it again as an argument of its
        // own: in "--link --echo" the path is "--echo". Null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help") return 2;
        if (a == "--echo") {
            o.profile.echo = true;
        } else if (a == "--hold") {
            o.profile.holdsDevice = true;
        } else if (a == "--mute") {
            o.profile.mute = true;
        } else if (a == "--link" || a == "--play" || a == "--record" || a == "--accepts" ||
                   a == "--every" || a == "--maker" || a == "--model") {
            const char* v = value();
            if (!v) {
                std::cerr << "ringvane-modemsim: " << a << " needs a value\n";
                return 1;
            }
            std::string_view sv = v;
            if (a == "--link") o.link = v;
            if (a == "--play") o.playFile = v;
            if (a == "--record") o.recordFile = v;
            if (a == "--maker") o.profile.maker = v;
            if (a == "--model") o.profile.model = v;
            if (a == "--accepts" && !parseAccepts(sv, o.profile.accepts)) {
                std::cerr << "ringvane-modemsim: --accepts takes cid, ccid, s42, vcid or none\n";
                return 1;
            }
            if (a == "--every") {
                auto [end, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), o.everySeconds);
                // The whole text must be one number: "5s" stops at the s, "x" and an empty text
                // give an error code, and so does "99999999999", which overflows int. "0" and "-3"
                // parse but fall below 1.
                if (ec != std::errc() || end != sv.data() + sv.size() || o.everySeconds < 1) {
                    std::cerr << "ringvane-modemsim: --every takes a number of seconds from 1\n";
                    return 1;
                }
            }
        } else if (a.starts_with("--")) {
            std::cerr << "ringvane-modemsim: unknown option " << a << "\n";
            return 1;
        } else {
            o.calls.emplace_back(a);
        }
    }
    if (o.link.empty()) {
        std::cerr << "ringvane-modemsim: --link PATH is required (see --help)\n";
        return 1;
    }
    // The loop in main indexes the calls and takes a remainder by their count, so an empty list
    // must not get past this point.
    if (o.everySeconds > 0 && o.calls.empty()) {
        std::cerr << "ringvane-modemsim: --every needs at least one CALL-SCRIPT\n";
        return 1;
    }
    return 0;
}

// A script that fails to load queues nothing. play() just appends the steps and returns; the
// simulator's own thread sends them when they fall due.
bool playFile(rv::sim::ModemSim& sim, const std::string& file) {
    std::string error;
    auto steps = rv::sim::loadScript(file, &error);
    if (!steps) {
        std::cerr << "ringvane-modemsim: " << file << ": " << error << "\n";
        return false;
    }
    sim.play(*steps);
    return true;
}

// One command line from standard input. False for "quit".
bool runCommand(rv::sim::ModemSim& sim, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splits at the first blank only, so "call my script.txt" gives "call" and the file name "my
    // script.txt". Without a blank the whole line is the word. A line that is empty or begins with
    // a blank has an empty word and is ignored.
    std::size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (word.empty()) return true;
    if (word == "quit") return false;
    if (word == "call") {
        playFile(sim, std::string(rest));
    } else if (word == "send") {
        sim.send(rv::sim::decodeEscapes(rest));
    } else if (word == "vanish") {
        sim.vanish();
    } else if (word == "return") {
        if (!sim.reappear()) std::cerr << "ringvane-modemsim: cannot make a new device\n";
    } else {
        std::cerr << "ringvane-modemsim: unknown command " << word << "\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int parsed = parseOptions(argc, argv, o);
    if (parsed == 2) {
        std::cout << kUsage;
        return 0;
    }
    // The parser's codes are not exit statuses: its 2 (--help) ends the program with 0, its 1
    // (usage error) with 2.
    if (parsed != 0) return 2;

    // Made before the handlers are installed, so that the first signal already finds a pipe to
    // write to.
    if (::pipe2(wakePipe, O_CLOEXEC) < 0) return 1;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // From here on, each return from main destroys `sim`, which stops its thread and removes the
    // link. Leaving through exit() would skip that, because exit() does not destroy local objects.
    rv::sim::ModemSim sim(o.link, o.profile);
    // Recording is set up before start(), so that the first bytes a program writes to the device
    // are in the file too.
    if (!o.recordFile.empty() && !sim.recordTo(o.recordFile)) {
        std::cerr << "ringvane-modemsim: cannot write " << o.recordFile << "\n";
        return 1;
    }
    if (!sim.start()) {
        std::cerr << "ringvane-modemsim: cannot make the device at " << o.link << "\n";
        return 1;
    }
    std::cerr << "ringvane-modemsim: " << o.link << " -> " << sim.devicePath() << "\n";
    if (!o.playFile.empty()) playFile(sim, o.playFile);

    // Widened before the multiplication: 3000000 seconds are 3000000000 ms, more than a 32-bit int
    // holds.
    const long long everyMs = static_cast<long long>(o.everySeconds) * 1000;
    long long nextCallAt = rv::monotonicMs() + everyMs;
    std::size_t nextCall = 0;
    bool inputOpen = true;
    std::string pending;

    while (!quitSignal.load()) {
        if (everyMs > 0 && rv::monotonicMs() >= nextCallAt) {
            playFile(sim, o.calls[nextCall]);
            nextCall = (nextCall + 1) % o.calls.size();
            // Counts from the planned time, not from now, so delays do not add up: with --every
            // 10, a call due at 15000 ms but noticed at 15150 is still followed by one at 25000.
            nextCallAt += everyMs;
        }
        // poll skips an entry whose descriptor is negative. Once the input has ended this keeps
        // poll from reporting that end at once, again and again, which would turn the loop into a
        // busy one.
        pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
        // The 200 ms limit brings the loop back to the timed calls when no input comes. A signal
        // makes poll fail or fills the pipe; either way control returns to the test of quitSignal.
        if (::poll(fds, 2, 200) <= 0) continue;
        // A closed pipe may report POLLHUP without POLLIN; the read below then returns 0 and
        // switches the input off.
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            inputOpen = false;  // no more commands; run on until a signal
            continue;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        // One read may hold several lines or part of one: after "call a\nqu" the call is run and
        // "qu" stays in `pending` until the rest of its line arrives.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!runCommand(sim, line)) return 0;
        }
    }
    return 0;
}
