#pragma once
// The client side of the control socket (portshare/control_socket.h has the wire protocol): one
// request on a connection of its own, and the server's answer.
//
// The server serves one client at a time, so a client keeps no connection open between requests,
// and a request may wait in the listen backlog while another client is served. A server that runs
// as another user (a socket planted in our folder) is never told anything.

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

enum class ControlAnswer {
    Ok,             // the server carried the request out and answered "OK"
    NoServer,       // nobody serves the socket (no file, or nobody listens)
    ForeignServer,  // the server runs as another user: nothing was sent
    NoReply,        // no "OK" in time: the backlog stayed full, the server did not answer, or it hung up
};

struct ControlPatience {
    int totalMs;  // for the whole request: connecting, waiting in the backlog, the answer
    // A socket nobody serves yet is tried again until the time is up (a copy that is starting up),
    // instead of being reported at once.
    bool awaitServer = false;
};

// Sends `message` to the server at `socketPath` and waits for its answer. A message the protocol does
// not carry (empty, or longer than kControlMessageMax) is not sent: NoReply.
ControlAnswer askControlServer(const std::string& socketPath, std::string_view message,
                               ControlPatience patience);

// The request for `action` (one bit of control_action) of the port `portName`: the action's keyword
// from kControlKeywords, a blank and the name, such as "CLOSE COM2"; the keyword alone for an action
// that names no port.
std::string controlRequest(uint32_t action, std::string_view portName);

}  // namespace rv
