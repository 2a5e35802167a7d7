#pragma once
// What the MQTT link keeps between runs, in the working folder's mqtt-state.txt, one item a line:
//
//   client-id ringvane-kitchen-5f0c1a2b     the id this copy made once (unique, kept for good)
//   subscribed ringvane/call                a filter the screen's session on the broker holds
//   retained ringvane/status                a topic this copy left a retained message on
//   seen ringvane-hall-0c9e77d1:1797455219000    a received call already announced, oldest first
//   recent {"time":...}                     one of the last calls this copy published, oldest first
//
// The file is rewritten whole (by the app layer's replacing write); lines this version does not know
// are dropped.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

inline constexpr const char* kMqttStateFile = "mqtt-state.txt";

struct LinkState {
    std::string clientId;
    std::vector<std::string> subscribed;
    std::vector<std::string> retained;
    std::deque<std::string> seen;
    std::deque<std::string> recent;

    bool operator==(const LinkState&) const = default;
};

LinkState parseLinkState(std::string_view text);
std::string linkStateText(const LinkState& state);

// A new client id for a copy on `host`: "ringvane-<host>-<8 hex digits of random>", the host's name
// cut to 32 bytes and kept to letters, digits, '-' and '.', so that the id is plain ASCII.
std::string newClientId(std::string_view host, uint32_t random);

}  // namespace rv
