#include "mqtt/call_message.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace rv {

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Home Assistant's ids take letters, digits, '_' and '-' only.
std::string idOf(std::string_view text) {
    std::string id;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        id += plain ? c : '_';
    }
    return id;
}

std::string nodeId(std::string_view prefix, std::string_view host) {
    return idOf(std::string(prefix) + "_" + std::string(host));
}

}  // namespace

std::string callToJson(const CallRecord& call) {
    Json j;
    j["time"] = call.time;
    j["number"] = call.number;
    j["name"] = call.name;
    j["directory_name"] = call.directoryName;
    j["blocked"] = call.blocked;
    j["host"] = call.host;
    return dump(j);
}

std::optional<CallRecord> callFromJson(std::string_view payload, std::string& why) {
    Json j = Json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        why = "not JSON";
        return std::nullopt;
    }
    if (!j.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    CallRecord call;
    struct TextField {
        const char* key;
        std::string CallRecord::*field;
    };
    static constexpr TextField kTexts[] = {
        {"time", &CallRecord::time},         {"number", &CallRecord::number},
        {"name", &CallRecord::name},         {"directory_name", &CallRecord::directoryName},
        {"host", &CallRecord::host},
    };
    for (const TextField& f : kTexts) {
        auto it = j.find(f.key);
        if (it == j.end() || !it->is_string()) {
            why = std::string("no text \"") + f.key + "\"";
            return std::nullopt;
        }
        call.*f.field = it->get<std::string>();
        // Every call the modem reports sits on one line of log.txt: a line break would forge another.
        if ((call.*f.field).find_first_of("\r\n") != std::string::npos) {
            why = std::string("\"") + f.key + "\" holds a line break";
            return std::nullopt;
        }
    }
    auto blocked = j.find("blocked");
    if (blocked == j.end() || !blocked->is_boolean()) {
        why = "no true or false \"blocked\"";
        return std::nullopt;
    }
    call.blocked = blocked->get<bool>();
    return call;
}

std::optional<BrokerAddress> parseBrokerUrl(std::string_view url, std::string& why) {
    BrokerAddress a;
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        a.port = 1883;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        a.port = 8883;
        a.tls = true;
    } else {
        why = "it starts with neither mqtt:// nor mqtts://";
        return std::nullopt;
    }
    if (rest.find('@') != std::string_view::npos) {
        why = "it holds a login: the user goes in MqttUser, the password in the file MqttPasswordFile names";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest;
    std::size_t colon = rest.rfind(':');
    // A bracketed IPv6 address holds colons of its own: only one after the ']' is the port's.
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        host = rest.substr(0, colon);
        std::string_view digits = rest.substr(colon + 1);
        int port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
            why = "its port is not a number from 1 to 65535";
            return std::nullopt;
        }
        a.port = port;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of("/@ ") != std::string_view::npos) {
        why = "it names no host";
        return std::nullopt;
    }
    a.host = host;
    return a;
}

std::string urlWithoutLogin(std::string_view url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::size_t from = 0;
    for (std::string_view scheme : {"mqtt://", "mqtts://"})
        if (url.starts_with(scheme)) from = scheme.size();
    return std::string(url.substr(0, from)) + "..." + std::string(url.substr(at));
}

std::string discoveryTopic(std::string_view prefix, std::string_view host) {
    return "homeassistant/sensor/" + nodeId(prefix, host) + "/last_caller/config";
}

std::string discoveryConfig(std::string_view prefix, std::string_view host) {
    const std::string node = nodeId(prefix, host);
    const std::string base(prefix);
    Json j;
    j["name"] = "Last caller";
    j["unique_id"] = node + "_last_caller";
    j["object_id"] = node + "_last_caller";
    j["icon"] = "mdi:phone-incoming";
    j["state_topic"] = base + "/call";
    // The directory's name when the caller is listed, else what the network sent.
    j["value_template"] = "{{ value_json.directory_name or value_json.name or value_json.number }}";
    j["json_attributes_topic"] = base + "/call";
    j["availability_topic"] = base + "/status";
    j["payload_available"] = "online";
    j["payload_not_available"] = "offline";
    j["device"] = {
        {"identifiers", Json::array({node})},
        {"name", "Ringvane on " + std::string(host)},
        {"manufacturer", "Ringvane"},
        {"model", "Caller-ID monitor"},
    };
    return dump(j);
}

}  // namespace rv
