#include "mqtt/link_state.h"

#include <cstdio>

namespace rv {

namespace {

// ORDER LINKSTATE: the keys, in the order the file is written.
constexpr std::string_view kClientId = "client-id";
constexpr std::string_view kSubscribed = "subscribed";
constexpr std::string_view kRetained = "retained";
constexpr std::string_view kSeen = "seen";
constexpr std::string_view kRecent = "recent";

template <class List>
void addLines(std::string& out, std::string_view key, const List& values) {
    for (const std::string& v : values) {
        out += key;
        out += ' ';
        out += v;
        out += '\n';
    }
}

}  // namespace

LinkState parseLinkState(std::string_view text) {
    LinkState state;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 1 == line.size()) continue;
        const std::string_view key = line.substr(0, blank);
        std::string value(line.substr(blank + 1));
        if (key == kClientId)
            state.clientId = std::move(value);
        else if (key == kSubscribed)
            state.subscribed.push_back(std::move(value));
        else if (key == kRetained)
            state.retained.push_back(std::move(value));
        else if (key == kSeen)
            state.seen.push_back(std::move(value));
        else if (key == kRecent)
            state.recent.push_back(std::move(value));
    }
    return state;
}

std::string linkStateText(const LinkState& state) {
    std::string out;
    if (!state.clientId.empty()) addLines(out, kClientId, std::vector<std::string>{state.clientId});
    addLines(out, kSubscribed, state.subscribed);
    addLines(out, kRetained, state.retained);
    addLines(out, kSeen, state.seen);
    addLines(out, kRecent, state.recent);
    return out;
}

std::string newClientId(std::string_view host, uint32_t random) {
    std::string id = "ringvane-";
    for (char c : host.substr(0, 32)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.';
        id += plain ? c : '-';
    }
    char digits[10];
    std::snprintf(digits, sizeof digits, "-%08x", static_cast<unsigned>(random));
    return id + digits;
}

}  // namespace rv
