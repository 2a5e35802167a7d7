// The control thread: serves <rundir>/RINGVANE for programs that borrow the modem's port.
//
// Design
//   Produces: the request bits portCloseRequest and modemInitRequest of AppState::flags, set with one
//   atomic fetch_or each, which also wakes the modem thread; it consumes and clears them
//   (modem/modem_control.h).
//   Consumes: state.portName, written by the configuration reader before this thread starts.
//   Threads: start() binds on the caller's thread; one control thread then serves every client side
//   by side (up to 64; more wait to be accepted) from one poll() over the listener and the clients.
//   Each client carries its own request through its steps, so one request's waits never delay
//   another's answer, and a silent or trickling client costs the others nothing: a client is
//   disconnected clientSendMs after it connected or was last answered unless it has a request under
//   way (an empty message gives it no more time). A client's next message is read only once its
//   request is answered. A message is carried out whether or not its sender is still there (a
//   fire-and-forget CLOSE); one whose sender has gone gets no answer.
//   Nothing but the flag word is shared; the receive buffer is the thread's.
//   Completion: after CLOSE the request looks for the modem thread's clearing of portCloseRequest,
//   up to 6 times at 500 ms, each look 500 ms after the one before; after OPEN it pauses 2000 ms,
//   then raises modemInitRequest. The reply "OK" follows the actions.
//   Stopping: the one block is a StopPoll wait, so stop() ends the thread at once; requests cut
//   short by the stop are not answered.
//   Faults: a client that sends more than 4096 bytes, whose read fails, or that runs as another user
//   is disconnected without action or reply; the service goes on with the next client.

#include "portshare/control_socket.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "state/app_state.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/rundir.h"
#include "platform/stop_poll.h"
#include "platform/thread_name.h"
#include "platform/ui_bridge.h"

namespace rv {

namespace {

// Connections waiting to be accepted.
constexpr int kBacklog = 8;
// Clients served side by side; more wait to be accepted until one goes.
constexpr std::size_t kMaxClients = 64;
// After a failed accept (descriptors exhausted) the thread pauses rather than spinning.
constexpr int kAcceptRetryMs = 100;

bool sameFile(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

uint32_t parseControlMessage(std::string_view message, std::string_view portName) {
    if (std::size_t nul = message.find('\0'); nul != std::string_view::npos) message = message.substr(0, nul);
    const bool namesPort = message.find(portName) != std::string_view::npos;
    uint32_t actions = 0;
    for (const ControlKeyword& k : kControlKeywords) {
        if ((namesPort || !k.needsPort) && message.find(k.word) != std::string_view::npos) actions |= k.action;
    }
    return actions;
}

ControlSocketServer::ControlSocketServer(AppState& state, ControlWaits waits)
    : state_(state), waits_(waits) {}

ControlSocketServer::~ControlSocketServer() { stop(); }

ControlStart ControlSocketServer::start() {
    if (thread_.joinable()) return outcome_;
    path_ = runPath(kControlSocketName);
    if (path_.empty()) return outcome_ = ControlStart::NoRunDir;

    Listener listener = listenLocal(path_, kBacklog);
    if (listener.foreignOwner >= 0) {
        appendToErrorLog("Removed " + path_ + ", a socket of user " + std::to_string(listener.foreignOwner) +
                         " in Ringvane's run folder\n");
    }
    if (listener.result == ListenResult::InUse) return outcome_ = ControlStart::AnotherCopyRuns;
    if (listener.result != ListenResult::Listening) return outcome_ = ControlStart::Failed;

    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        boundDev_ = st.st_dev;
        boundIno_ = st.st_ino;
    }
    listener_ = std::move(listener.socket);
    thread_ = std::jthread([this](std::stop_token stop) {
        nameThisThread("rv-control");
        serve(stop);
    });
    return outcome_ = ControlStart::Serving;
}

void ControlSocketServer::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    listener_.reset();
    // Only our own file goes: a copy started after us may have replaced a file we no longer serve.
    if (sameFile(path_, boundDev_, boundIno_)) ::unlink(path_.c_str());
}

// One connected client, and the request of its that is being carried out.
struct ControlSocketServer::Client {
    UniqueFd fd;
    long long sendByMs = 0;  // silent past this without a request under way: disconnected
    uint32_t actions = 0;    // the request under way (none: waiting for a message)
    uint32_t left = 0;       // its actions not yet done
    int looksLeft = 0;       // CLOSE: looks left for the release
    long long dueMs = 0;     // the request's next step
};

// Starts carrying out `actions` for `c`; false when nothing waits (the answer is due at once).
bool ControlSocketServer::beginRequest(Client& c, uint32_t actions, long long now) {
    c.actions = c.left = actions;
    if (actions & control_action::close) {
        state_.flags.set(flag::portCloseRequest);
        c.looksLeft = waits_.closeSteps;
        c.dueMs = now + waits_.closeStepMs;
        return true;
    }
    if (actions & control_action::open) {
        c.dueMs = now + waits_.openPauseMs;
        return true;
    }
    return false;
}

// The request's step that fell due; false once nothing more waits.
bool ControlSocketServer::stepRequest(Client& c, long long now) {
    if (c.left & control_action::close) {
        const bool released = !state_.flags.test(flag::portCloseRequest);
        if (!released && --c.looksLeft > 0) {
            c.dueMs = now + waits_.closeStepMs;
            return true;
        }
        c.left &= ~control_action::close;
        if (c.left & control_action::open) {
            c.dueMs = now + waits_.openPauseMs;
            return true;
        }
        return false;
    }
    if (c.left & control_action::open) state_.flags.set(flag::modemInitRequest);
    return false;
}

void ControlSocketServer::answer(Client& c, long long now) {
    if ((c.actions & control_action::show) && state_.ui) state_.ui->post(WorkerCommand::BringToFront);
    // A client that has gone meanwhile is noticed at its next receive.
    sendMessage(c.fd.get(), kControlReply.data(), kControlReply.size());
    c.actions = c.left = 0;
    c.sendByMs = now + waits_.clientSendMs;
}

// Takes the client's next message; false when the client is to be disconnected.
bool ControlSocketServer::takeMessage(Client& c, std::span<char> buffer, long long now) {
    Received got = receiveMessage(c.fd.get(), buffer.data(), buffer.size());
    if (got.kind != Received::Kind::Message) return false;
    if (got.size > buffer.size()) return false;  // too long: no action, no reply, disconnected
    if (got.size == 0) return true;              // empty: not answered, and no more time
    const uint32_t actions = parseControlMessage({buffer.data(), got.size}, textOf(state_.portName));
    if (!beginRequest(c, actions, now)) answer(c, now);
    return true;
}

void ControlSocketServer::serve(std::stop_token stop) {
    StopPoll poll(stop);
    char buffer[kControlMessageMax];
    const uid_t self = ::geteuid();
    std::vector<Client> clients;
    std::vector<pollfd> fds;

    while (!poll.stopRequested()) {
        // Watched: the listener while there is room for a client, and every client that no request
        // of its own keeps busy. The wait ends at the earliest step or silence limit.
        long long now = monotonicMs();
        long long wakeAt = -1;
        fds.assign(1, {clients.size() < kMaxClients ? listener_.get() : -1, POLLIN, 0});
        for (const Client& c : clients) {
            const bool busy = c.actions != 0;
            fds.push_back({busy ? -1 : c.fd.get(), POLLIN, 0});
            const long long at = busy ? c.dueMs : c.sendByMs;
            if (wakeAt < 0 || at < wakeAt) wakeAt = at;
        }
        const int timeout = wakeAt < 0 ? -1 : static_cast<int>(std::max(0LL, wakeAt - now));
        const StopPoll::Wake wake = poll.waitAny(fds, timeout);
        if (wake == StopPoll::Wake::Stopped) return;
        if (wake == StopPoll::Wake::Failed) poll.sleep(kAcceptRetryMs);
        now = monotonicMs();

        const bool ready = wake == StopPoll::Wake::Ready;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            bool keep = true;
            if (c.actions == 0 && ready && fds[i + 1].revents != 0) keep = takeMessage(c, buffer, now);
            if (keep && c.actions != 0 && now >= c.dueMs && !stepRequest(c, now)) answer(c, now);
            if (keep && c.actions == 0 && now >= c.sendByMs) keep = false;  // silent too long
            if (!keep) c.fd.reset();
        }
        std::erase_if(clients, [](const Client& c) { return !c.fd.valid(); });

        if (!ready || fds[0].revents == 0) continue;
        UniqueFd client = acceptLocal(listener_.get());
        if (!client.valid()) {
            poll.sleep(kAcceptRetryMs);
            continue;
        }
        uid_t uid = 0;
        if (!peerUid(client.get(), uid) || uid != self) continue;  // another user: closed unanswered
        clients.push_back(Client{std::move(client), now + waits_.clientSendMs});
    }
}

}  // namespace rv
