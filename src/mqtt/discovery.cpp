#include "mqtt/discovery.h"

#include <nlohmann/json.hpp>

#include "mqtt/topics.h"

#ifndef RINGVANE_VERSION
#define RINGVANE_VERSION "unknown"
#endif

namespace rv {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kDiscoveryPrefix = "homeassistant";

// An entity id's object part as Home Assistant writes it: lower-case letters, digits and single '_'
// between them.
std::string slugOf(std::string_view text) {
    std::string slug;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain)
            slug += c;
        else if (c >= 'A' && c <= 'Z')
            slug += static_cast<char>(c - 'A' + 'a');
        else if (!slug.empty() && slug.back() != '_')
            slug += '_';
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    return slug.empty() ? "ringvane" : slug;
}

// One entity of the device: what every entity of it shares, and the entity's own keys after it.
struct Entity {
    const char* platform;  // the discovery topic's component and default_entity_id's domain
    const char* key;       // the last part of its ids and of its topic
    const char* name;
    const char* icon;
};

constexpr Entity kSensor{"sensor", "last_caller", "Last caller", "mdi:phone-incoming"};
constexpr Entity kEvent{"event", "incoming_call", "Incoming call", "mdi:phone-ring"};

Json entityBase(const Entity& e, const DiscoveryNames& names, const std::string& node) {
    Json j;
    j["name"] = e.name;
    j["unique_id"] = node + "_" + e.key;
    j["default_entity_id"] = std::string(e.platform) + "." + slugOf(node) + "_" + e.key;
    j["icon"] = e.icon;
    j["availability_topic"] = names.prefix + "/status";
    j["payload_available"] = "online";
    j["payload_not_available"] = "offline";
    j["device"] = {
        {"identifiers", Json::array({node})}, {"name", "Ringvane on " + names.line},
        {"manufacturer", "Ringvane"},         {"model", "Caller-ID monitor"},
        {"sw_version", RINGVANE_VERSION},
    };
    j["origin"] = {{"name", "Ringvane"}, {"sw_version", RINGVANE_VERSION}};
    return j;
}

std::string topicOf(const Entity& e, const std::string& node) {
    return std::string(kDiscoveryPrefix) + "/" + e.platform + "/" + node + "/" + e.key + "/config";
}

std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string discoveryNode(std::string_view prefix, std::string_view host) {
    std::string node;
    for (char c : std::string(prefix) + "_" + std::string(host)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        node += plain ? c : '_';
    }
    return node;
}

std::vector<RetainedMessage> discoveryMessages(const DiscoveryNames& names) {
    const std::string node = discoveryNode(names.prefix, names.host);

    Json sensor = entityBase(kSensor, names, node);
    sensor["state_topic"] = names.prefix + "/last_call";
    sensor["value_template"] = "{{ value_json.caller }}";
    sensor["json_attributes_topic"] = names.prefix + "/last_call";

    Json event = entityBase(kEvent, names, node);
    event["state_topic"] = names.prefix + "/call";
    event["event_types"] = Json::array({"call", "blocked"});

    return {{topicOf(kSensor, node), dump(sensor)}, {topicOf(kEvent, node), dump(event)}};
}

std::vector<std::string> retainedTopics(const DiscoveryNames& names) {
    const std::string node = discoveryNode(names.prefix, names.host);
    const PrefixTopics topics = topicsOf(names.prefix);
    return {topicOf(kSensor, node), topicOf(kEvent, node), topics.status, topics.calls, topics.lastCall};
}

}  // namespace rv
