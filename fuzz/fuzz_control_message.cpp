// libFuzzer target: one received control-socket message and the configured port name, through the
// decision of what the message asks for.
//
// The control thread reads a message, decides its actions with parseControlMessage and carries them
// out (request bits and waits) inside its serving loop, which only a socket reaches; the decision is
// the part that sees outside bytes, and it is what runs here, without sockets.
//
// Input layout: the first byte is the length of the port name (modulo 128, so names longer than the
// field's 99 characters occur too), the next bytes are the port name as a configuration file would
// give it (cut to the field), the rest is the message as received (at most 4096 bytes, as the server
// drops longer ones).
//
// Checked against the protocol's rule: the text is the message up to its first NUL; it asks for a
// release exactly when it holds "CLOSE" and the port name, for a retake exactly when it holds "OPEN"
// and the port name, and for nothing else. So no client naming another port can take this one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/app_state.h"
#include "state/text.h"
#include "fuzz_support.h"
#include "portshare/control_socket.h"

namespace {

using rv::fuzz::require;

constexpr uint32_t kKnownActions = rv::control_action::close | rv::control_action::open | rv::control_action::show;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0] % 128, size - 1);
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string_view name(bytes + 1, nameLength);
    std::string_view message(bytes + 1 + nameLength, size - 1 - nameLength);
    if (message.size() > rv::kControlMessageMax) return 0;

    // The port name as the server sees it: the configured field.
    static rv::AppState state;
    rv::setText(state.portName, name);
    const std::string_view portName = rv::textOf(state.portName);

    const uint32_t actions = rv::parseControlMessage(message, portName);

    require((actions & ~kKnownActions) == 0, "only CLOSE, OPEN and SHOW are asked for");
    const std::string_view text = message.substr(0, message.find('\0'));
    const bool namesPort = text.find(portName) != std::string_view::npos;
    auto holds = [&text](std::string_view word) { return text.find(word) != std::string_view::npos; };
    require(((actions & rv::control_action::close) != 0) == (namesPort && holds("CLOSE")),
            "a release is asked for exactly by CLOSE with the port name");
    require(((actions & rv::control_action::open) != 0) == (namesPort && holds("OPEN")),
            "a retake is asked for exactly by OPEN with the port name");
    require(((actions & rv::control_action::show) != 0) == holds("SHOW"), "the window is shown exactly for SHOW");
    return 0;
}
