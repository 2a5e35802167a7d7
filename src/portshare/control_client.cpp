#include "portshare/control_client.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/local_socket.h"
#include "portshare/control_socket.h"

namespace rv {

namespace {

// How often a full backlog, or a socket nobody serves yet, is tried again.
constexpr int kRetryMs = 100;

// Connects, trying again while the backlog is full (or, when asked, while nobody serves the socket)
// until `deadline`. Invalid on failure, with `*answer` saying why.
UniqueFd connectBy(const std::string& socketPath, long long deadline, bool awaitServer,
                   ControlAnswer* answer) {
    for (;;) {
        int err = 0;
        UniqueFd s = connectLocal(socketPath, &err);
        if (s.valid()) return s;
        *answer = err == EAGAIN ? ControlAnswer::NoReply : ControlAnswer::NoServer;
        if (err != EAGAIN && !awaitServer) return s;
        if (monotonicMs() + kRetryMs > deadline) return s;
        ::usleep(kRetryMs * 1000);
    }
}

}  // namespace

ControlAnswer askControlServer(const std::string& socketPath, std::string_view message,
                               ControlPatience patience) {
    if (message.empty() || message.size() > kControlMessageMax) return ControlAnswer::NoReply;
    const long long deadline = monotonicMs() + patience.totalMs;
    ControlAnswer failed = ControlAnswer::NoServer;
    UniqueFd s = connectBy(socketPath, deadline, patience.awaitServer, &failed);
    if (!s.valid()) return failed;
    if (!peerIsUs(s.get())) return ControlAnswer::ForeignServer;
    if (!sendMessage(s.get(), message.data(), message.size())) return ControlAnswer::NoReply;

    pollfd p{s.get(), POLLIN, 0};
    const long long left = deadline - monotonicMs();
    if (left <= 0 || retryEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); }) <= 0)
        return ControlAnswer::NoReply;
    char reply[16];
    const Received got = receiveMessage(s.get(), reply, sizeof reply);
    const std::string_view text(reply, std::min(got.size, sizeof reply));
    if (got.kind != Received::Kind::Message || text != kControlReply) return ControlAnswer::NoReply;
    return ControlAnswer::Ok;
}

std::string controlRequest(uint32_t action, std::string_view portName) {
    for (const ControlKeyword& k : kControlKeywords) {
        if (k.action != action) continue;
        std::string request(k.word);
        if (k.needsPort) request.append(" ").append(portName);
        return request;
    }
    return {};
}

}  // namespace rv
