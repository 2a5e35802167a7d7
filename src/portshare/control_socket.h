#pragma once
// The port-sharing control socket, <rundir>/RINGVANE.
//
// Another program that needs the modem for a while (a fax or terminal program, or ringvane-lend)
// connects and sends a message such as "CLOSE COM2"; the server asks the modem thread to release the
// port and answers "OK". "OPEN COM2" asks it to take the port back and initialise the modem. "SHOW"
// brings the monitor's window forward: a second copy started by the user sends it and ends.
//
// Wire protocol (SOCK_SEQPACKET, one message per send):
//   - clients are served side by side, each request in its own time; a client has 5 s (ControlWaits)
//     after it connects, and again after each answer, to send a request, else it is disconnected;
//     an empty message gives it no more time;
//   - a message is carried out even when its sender has closed its end since it sent it (a
//     fire-and-forget CLOSE, or a client that gave up waiting): such a sender gets no answer;
//   - a message of 1..4096 bytes is read as text up to its end or its first NUL; it acts when it holds
//     a keyword and the configured port name, both found case-sensitively anywhere in the text (the
//     name as a substring, so "COM12" also names a configured "COM1"); SHOW needs no port name;
//   - every such message is answered with the two bytes "OK", whatever it asked for;
//   - an empty message is not answered; a longer message gets no action and no reply, and its client
//     is disconnected; a peer running as another user is disconnected at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

#include "platform/local_socket.h"

namespace rv {

struct AppState;

inline constexpr const char* kControlSocketName = "RINGVANE";
inline constexpr std::size_t kControlMessageMax = 4096;
inline constexpr std::string_view kControlReply = "OK";

// What a message asks for; bits, carried out in the order of kControlKeywords.
namespace control_action {
inline constexpr uint32_t close = 1u << 0;  // release the port, then wait for the release to be seen
inline constexpr uint32_t open = 1u << 1;   // pause, then ask for the port to be opened and initialised
inline constexpr uint32_t show = 1u << 2;   // bring the window forward
}  // namespace control_action

struct ControlKeyword {
    std::string_view word;
    uint32_t action;
    bool needsPort = true;  // acts only in a message that also names the configured port
};

// The keywords a message may hold, in the order their actions are carried out.
inline constexpr ControlKeyword kControlKeywords[] = {
    {"CLOSE", control_action::close},
    {"OPEN", control_action::open},
    {"SHOW", control_action::show, false},
};

// The actions that `message` asks of the port `portName`: the message is read up to its first NUL.
uint32_t parseControlMessage(std::string_view message, std::string_view portName);

// The server's pauses. The defaults are the protocol's: after CLOSE up to 6 looks, 500 ms apart, for
// the modem thread to have released the port (it sleeps first and looks afterwards, so the reply
// comes 500, 1000, ... 3000 ms after the request); after OPEN 2000 ms before the request is raised.
// A client has clientSendMs to send each request (its first, and each after a reply); one that sends
// none in that time is disconnected, so that idle clients do not pile up.
struct ControlWaits {
    int closeStepMs = 500;
    int closeSteps = 6;
    int openPauseMs = 2000;
    int clientSendMs = 5000;
};

enum class ControlStart {
    Serving,          // the socket is ours and the thread serves it
    AnotherCopyRuns,  // a live server already answers at the name; this copy goes without
    NoRunDir,         // no usable <rundir> (see platform/rundir.h)
    Failed,           // the socket could not be bound
};

// Owns the control thread. start() binds the name on the calling thread and, when the name is ours,
// starts serving; stop() (also the destructor) ends the thread promptly, even in the middle of a wait,
// and removes the socket file if it is still the one this server bound.
class ControlSocketServer {
public:
    explicit ControlSocketServer(AppState& state, ControlWaits waits = {});
    ~ControlSocketServer();
    ControlSocketServer(const ControlSocketServer&) = delete;
    ControlSocketServer& operator=(const ControlSocketServer&) = delete;

    ControlStart start();
    void stop();

    // The outcome of the last start() (Failed before any).
    ControlStart outcome() const { return outcome_; }
    const std::string& socketPath() const { return path_; }

private:
    struct Client;

    void serve(std::stop_token stop);
    bool takeMessage(Client& c, std::span<char> buffer, long long now);
    bool beginRequest(Client& c, uint32_t actions, long long now);
    bool stepRequest(Client& c, long long now);
    void answer(Client& c, long long now);

    AppState& state_;
    ControlWaits waits_;
    ControlStart outcome_ = ControlStart::Failed;
    std::string path_;
    UniqueFd listener_;
    dev_t boundDev_ = 0;
    ino_t boundIno_ = 0;
    std::jthread thread_;
};

}  // namespace rv
