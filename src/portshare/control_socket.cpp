// The control thread: serves <rundir>/RINGVANE for programs that borrow the modem's port.
//
// Design
//   Produces: the request bits portCloseRequest and modemInitRequest of AppState::flags, set with one
//   atomic fetch_or each, which also wakes the modem thread; it consumes and clears them
//   (modem/modem_control.h).
//   Consumes: state.portName, written by the configuration reader before this thread starts.
//   Threads: start() binds on the caller's thread; one control thread then accepts one client at a
//   time and serves it until it closes or stays silent for clientSendMs, so a request's waits hold
//   back every other client (they sit in the listen backlog) for a few seconds at most. A message
//   is carried out whether or not its sender is still there; one that has gone gets no answer.
//   Nothing but the flag word is shared; the receive buffer is the thread's.
//   Completion: after CLOSE the thread looks for the modem thread's clearing of portCloseRequest, up
//   to 6 times at 500 ms, sleeping before each look; after OPEN it pauses 2000 ms, then raises
//   modemInitRequest. The reply "OK" follows the actions.
//   Stopping: every block (accept, receive, the pauses) is a StopPoll wait, so stop() ends the thread
//   at once; a request cut short by the stop is not answered.
//   Faults: a client that sends more than 4096 bytes, whose read fails, or that runs as another user
//   is disconnected without action or reply; the service goes on with the next client.

#include "portshare/control_socket.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "state/app_state.h"
#include "log/log.h"
#include "platform/rundir.h"
#include "platform/stop_poll.h"
#include "platform/ui_bridge.h"

namespace rv {

namespace {

// Clients waiting while one is served.
constexpr int kBacklog = 8;
// After a failed accept (descriptors exhausted) the thread pauses rather than spinning.
constexpr int kAcceptRetryMs = 100;

// True when the client has closed its socket: what it sent before is still readable, but nobody is
// there to read an answer. A client that only shut its sending side (socat at the end of its input)
// still waits for the answer, and shows no hang-up.
bool peerHasGone(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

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
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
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

void ControlSocketServer::serve(std::stop_token stop) {
    StopPoll poll(stop);
    char buffer[kControlMessageMax];
    const uid_t self = ::geteuid();

    while (!poll.stopRequested()) {
        StopPoll::Wake wake = poll.wait(listener_.get(), POLLIN, -1);
        if (wake == StopPoll::Wake::Stopped) return;
        UniqueFd client = wake == StopPoll::Wake::Ready ? acceptLocal(listener_.get()) : UniqueFd();
        if (!client.valid()) {
            poll.sleep(kAcceptRetryMs);
            continue;
        }
        uid_t uid = 0;
        if (!peerUid(client.get(), uid) || uid != self) continue;  // another user: closed unanswered

        // Serve this client until it closes, fails, misbehaves or keeps silent too long.
        for (;;) {
            StopPoll::Wake w = poll.wait(client.get(), POLLIN, waits_.clientSendMs);
            if (w == StopPoll::Wake::Stopped) return;
            if (w != StopPoll::Wake::Ready) break;  // silent too long: disconnected
            Received got = receiveMessage(client.get(), buffer, sizeof buffer);
            if (got.kind != Received::Kind::Message) break;
            if (got.size > sizeof buffer) break;  // too long: no action, no reply, disconnected
            if (got.size == 0) continue;          // empty: not answered

            uint32_t actions = parseControlMessage({buffer, got.size}, textOf(state_.portName));
            if (actions & control_action::close) {
                state_.flags.set(flag::portCloseRequest);
                for (int look = 0; look < waits_.closeSteps; ++look) {
                    if (!poll.sleep(waits_.closeStepMs)) return;
                    if (!state_.flags.test(flag::portCloseRequest)) break;
                }
            }
            if (actions & control_action::open) {
                if (!poll.sleep(waits_.openPauseMs)) return;
                state_.flags.set(flag::modemInitRequest);
            }
            if ((actions & control_action::show) && state_.ui) state_.ui->post(kCmdBringToFront);
            if (peerHasGone(client.get())) break;  // carried out; nobody is there for the answer
            sendMessage(client.get(), kControlReply.data(), kControlReply.size());
        }
    }
}

}  // namespace rv
