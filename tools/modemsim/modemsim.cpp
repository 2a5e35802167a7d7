/*
 * Emulates the modem on the master side of a pseudo-terminal, with one server thread and a set of
 * methods that other threads call. The thread reads what the monitor writes, records it, splits it
 * into commands and puts echo and replies into `urgent`; send() and play() fill `queue`, which the
 * thread empties as steps fall due. Both sides meet in Impl under one mutex, which the thread lets
 * go while it sleeps or polls. vanish() and reappear() swap the pty beneath the running thread,
 * which notices by a generation counter. start() must come first for anything to be served.
 */
#include "modemsim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/fdio.h"
#include "platform/clock.h"
#include "platform/thread_name.h"

namespace rv::sim {

namespace {

constexpr int kServeStepMs = 20;
constexpr std::size_t kReadChunk = 4096;
// Bytes beyond this length are dropped until the carriage return, so input without one cannot grow
// the command line without end.
constexpr std::size_t kMaxCommandLine = 256;

struct EnableCommand {
    std::string_view normalised;  // upper case, blanks removed
    Accepts accepted;
};

// The texts must be in the form normalised() produces, or they would not match: "at #cid=1"
// arrives here as "AT#CID=1".
constexpr EnableCommand kEnableCommands[] = {
    {"AT#CID=1", Accepts::cid},
    {"AT%CCID=1", Accepts::ccid},
    {"ATS42.2=1", Accepts::s42},
    {"AT+VCID=1", Accepts::vcid},
};

std::string normalised(std::string_view command) {
    std::string out;
    for (char c : command)
        if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The reply a modem of `profile` gives to `command`, or empty for none.
std::string replyTo(const Profile& profile, std::string_view command) {
    if (profile.mute) return {};
    const std::string n = normalised(command);
    if (!n.starts_with("AT")) return {};
    bool ok = true;
    // `ok` changes only when the command is in the table. With a profile of ccid, "AT#CID=1" finds
    // the first row, whose cid differs, and gets ERROR; "ATZ" finds no row and stays OK.
    for (const EnableCommand& e : kEnableCommands)
        if (n == e.normalised) ok = profile.accepts == e.accepted;
    // The conditional yields a temporary string, which the const reference keeps alive to the end
    // of the function.
    const std::string& identity = n == "AT+GMI"   ? profile.maker
                                  : n == "AT+GMM" ? profile.model
                                                  : std::string();
    if (!identity.empty()) return "\r\n" + identity + "\r\n\r\nOK\r\n";
    return ok ? "\r\nOK\r\n" : "\r\nERROR\r\n";
}

// Raw mode stops the terminal layer from echoing, editing lines or translating CR and LF, so both
// sides see the bytes exactly as written. CLOCAL makes it ignore modem control lines.
void makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) return;
    cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

// State shared by the server thread and the callers of ModemSim. Helpers marked "With the mutex
// held" do not lock by themselves; the mutex is not recursive, so locking in them would deadlock.
struct ModemSim::Impl {
    struct Pending {
        int delayMs = 0;
        std::string bytes;
        long long dueMs = -1;  // set when the step becomes the next to send
    };

    std::filesystem::path link;
    Profile profile;
    long long startMs = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    UniqueFd master;
    UniqueFd slave;
    std::string slavePath;
    unsigned generation = 0;  // counts pty swaps, so the server notices one made during its poll
    std::string urgent;       // echo and replies, sent before queued output
    std::deque<Pending> queue;
    std::string commandLine;
    std::vector<Received> record;
    std::string received;
    std::vector<Command> commands;
    std::string sent;
    std::FILE* recordFile = nullptr;
    std::jthread server;

    long long now() const { return monotonicMs() - startMs; }

    // With the mutex held.
    bool openPty() {
        // The new pty lives in local descriptors until the link is published, so each failure
        // below closes them and leaves the members as they were.
        UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!m.valid() || ::grantpt(m.get()) < 0 || ::unlockpt(m.get()) < 0) return false;
        char name[128];
        if (::ptsname_r(m.get(), name, sizeof name) != 0) return false;
        UniqueFd s(retryEintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); }));
        if (!s.valid()) return false;
        makeRaw(s.get());
        ::fcntl(m.get(), F_SETFL, ::fcntl(m.get(), F_GETFL) | O_NONBLOCK);

        // Publish the link in one step: a temporary link renamed over the old one.
        std::filesystem::path temp = link;
        // The temporary name is in the link's own folder, which keeps the rename within one file
        // system. A leftover of that name is removed first, since symlink() fails on an existing
        // one.
        temp += ".new";
        ::unlink(temp.c_str());
        if (::symlink(name, temp.c_str()) < 0 || ::rename(temp.c_str(), link.c_str()) < 0) {
            ::unlink(temp.c_str());
            return false;
        }
        master = std::move(m);
        // Without holdsDevice, `s` closes when the function returns; it was needed just to set raw
        // mode.
        if (profile.holdsDevice) slave = std::move(s);
        slavePath = name;
        ++generation;
        return true;
    }

    // With the mutex held.
    void closePty() {
        // With no pty there is nothing to undo, so a second call does nothing, and a simulator
        // whose start() failed does not remove a link it never published.
        if (!master.valid()) return;
        master.reset();
        slave.reset();
        ::unlink(link.c_str());
        urgent.clear();
        queue.clear();
        commandLine.clear();
        ++generation;
    }

    // With the mutex held.
    void takeBytes(std::string_view bytes) {
        const long long t = now();
        record.push_back({t, std::string(bytes)});
        received += bytes;
        if (recordFile) {
            std::fprintf(recordFile, "%lld %s\n", t, encodeEscapes(bytes).c_str());
            std::fflush(recordFile);
        }
        // Echo goes out byte by byte around the reply: "AT\r\n" with echo on puts "AT\r", then
        // "\r\nOK\r\n", then "\n" into `urgent`. The line feed after a carriage return does not
        // become part of the next command.
        for (char c : bytes) {
            if (profile.echo && !profile.mute) urgent += c;
            if (c == '\n') continue;
            if (c != '\r') {
                if (commandLine.size() < kMaxCommandLine) commandLine += c;
                continue;
            }
            // Recorded before the reply is chosen, so commands() also shows those a mute modem
            // leaves unanswered.
            commands.push_back({t, commandLine});
            urgent += replyTo(profile, commandLine);
            commandLine.clear();
        }
        changed.notify_all();
    }

    // Writes what can be written now; false when the device took no more. With the mutex held.
    bool writeSome(std::string& bytes) {
        while (!bytes.empty()) {
            ssize_t n = retryEintr([&] { return ::write(master.get(), bytes.data(), bytes.size()); });
            if (n <= 0) return false;
            sent.append(bytes, 0, static_cast<std::size_t>(n));
            bytes.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    // With the mutex held.
    void sendDue() {
        if (!master.valid() || !writeSome(urgent)) return;
        while (!queue.empty()) {
            Pending& head = queue.front();
            // The delay starts when a step reaches the head, not when it was queued: two steps of
            // 500 ms each go out about 500 and 1000 ms after the first became head. A step written
            // in part keeps its due time, so its rest follows without a new delay.
            if (head.dueMs < 0) head.dueMs = now() + head.delayMs;
            if (now() < head.dueMs || !writeSome(head.bytes)) break;
            queue.pop_front();
        }
        if (queue.empty()) changed.notify_all();
    }

    // Milliseconds the server may sleep before output falls due. With the mutex held.
    int sleepBudget() {
        if (!urgent.empty()) return 0;
        if (queue.empty()) return kServeStepMs;
        Pending& head = queue.front();
        if (head.dueMs < 0) head.dueMs = now() + head.delayMs;
        // A head due in 7 ms gives 7, one due in 500 ms gives 20, an overdue one 0. The upper
        // limit lets the thread notice new queue entries and a stop request soon.
        return static_cast<int>(std::clamp<long long>(head.dueMs - now(), 0, kServeStepMs));
    }

    void serve(std::stop_token stop) {
        char buf[kReadChunk];
        while (!stop.stop_requested()) {
            int fd;
            unsigned gen;
            int budget;
            {
                std::lock_guard lock(mutex);
                fd = master.get();
                gen = generation;
                budget = sleepBudget();
            }
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kServeStepMs));
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            // At least 1 ms, so that output the device does not take cannot make the thread spin.
            retryEintr([&] { return ::poll(&p, 1, std::max(budget, 1)); });
            // Nobody has the device open: the master reports a hang-up at once until somebody does.
            if ((p.revents & POLLHUP) && !(p.revents & POLLIN))
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max(budget, 1)));

            std::lock_guard lock(mutex);
            // The mutex was free during the poll, so the pty may have been closed or replaced; the
            // poll result then belongs to the old one and this pass is dropped.
            if (gen != generation || !master.valid()) continue;
            // Reads until the non-blocking master has no more, then sends, so that replies leave
            // in the same pass as their commands.
            for (;;) {
                ssize_t n = retryEintr([&] { return ::read(master.get(), buf, sizeof buf); });
                if (n <= 0) break;
                takeBytes(std::string_view(buf, static_cast<std::size_t>(n)));
            }
            sendDue();
        }
    }
};

ModemSim::ModemSim(std::filesystem::path link, Profile profile) : impl_(std::make_unique<Impl>()) {
    impl_->link = std::move(link);
    impl_->profile = profile;
}

// The thread must have ended before the record file is closed, because takeBytes() writes to it.
ModemSim::~ModemSim() {
    stop();
    if (impl_->recordFile) std::fclose(impl_->recordFile);
}

// Does nothing when already running. The clock is set before the thread exists, as its first pass
// already uses now(). The thread holds a plain pointer to Impl, which stays valid because the
// destructor joins it first.
bool ModemSim::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->server.joinable()) return true;
    impl_->startMs = monotonicMs();
    if (!impl_->openPty()) return false;
    impl_->server = std::jthread([impl = impl_.get()](std::stop_token stop) {
        nameThisThread("rv-modemsim");
        impl->serve(stop);
    });
    return true;
}

// Joins without holding the mutex: serve() takes it in each pass, so waiting with it held would
// deadlock.
void ModemSim::stop() {
    if (impl_->server.joinable()) {
        impl_->server.request_stop();
        impl_->server.join();
    }
    std::lock_guard lock(impl_->mutex);
    impl_->closePty();
}

// A step without delay, queued behind what is already waiting; it does not overtake a running
// script.
void ModemSim::send(std::string_view bytes) { play({ScriptStep{0, std::string(bytes)}}); }

void ModemSim::play(const std::vector<ScriptStep>& steps) {
    std::lock_guard lock(impl_->mutex);
    for (const ScriptStep& s : steps) impl_->queue.push_back({s.delayMs, s.bytes, -1});
}

// True means the bytes were handed to the pty, not that the monitor has read them.
bool ModemSim::idle() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->queue.empty() && impl_->urgent.empty();
}

void ModemSim::vanish() {
    std::lock_guard lock(impl_->mutex);
    impl_->closePty();
}

// Returns true at once when the device is present. It starts no thread, so serving still depends
// on start().
bool ModemSim::reappear() {
    std::lock_guard lock(impl_->mutex);
    return impl_->master.valid() || impl_->openPty();
}

bool ModemSim::present() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->master.valid();
}

bool ModemSim::recordTo(const std::filesystem::path& file) {
    std::lock_guard lock(impl_->mutex);
    // The new file is opened before the old one is closed, so a failure leaves the current
    // recording going.
    std::FILE* f = std::fopen(file.c_str(), "ae");
    if (!f) return false;
    if (impl_->recordFile) std::fclose(impl_->recordFile);
    impl_->recordFile = f;
    return true;
}

std::vector<Received> ModemSim::record() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record;
}

std::string ModemSim::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<Command> ModemSim::commands() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->commands;
}

std::string ModemSim::sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent;
}

// Leaves the record file, queued output and a half-received command alone. Indexes from
// findCommand() start again at 0.
void ModemSim::clearRecord() {
    std::lock_guard lock(impl_->mutex);
    impl_->record.clear();
    impl_->received.clear();
    impl_->commands.clear();
    impl_->sent.clear();
}

// Searches all bytes since the last clearRecord(), so text that came earlier succeeds at once and
// text split over several reads is found. The wait releases the mutex, which lets the server
// thread add bytes.
bool ModemSim::waitForReceived(std::string_view text, int timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return impl_->received.find(text) != std::string::npos;
    });
}

// Compares the text as received, not normalised: "AT#CID=1" does not find "AT #CID=1".
int ModemSim::findCommand(std::string_view text) const {
    std::lock_guard lock(impl_->mutex);
    for (std::size_t i = 0; i < impl_->commands.size(); ++i)
        if (impl_->commands[i].text == text) return static_cast<int>(i);
    return -1;
}

termios ModemSim::lineSettings() const {
    std::lock_guard lock(impl_->mutex);
    termios tio{};
    if (impl_->slave.valid()) ::tcgetattr(impl_->slave.get(), &tio);
    else if (impl_->master.valid()) ::tcgetattr(impl_->master.get(), &tio);
    return tio;
}

// Keeps the last path after vanish(); empty until a first pty was made.
std::string ModemSim::devicePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->slavePath;
}

long long ModemSim::nowMs() const { return impl_->now(); }

}  // namespace rv::sim
