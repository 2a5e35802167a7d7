/*
 * Checks a set of MQTT messages against Home Assistant's discovery rules and returns every breach
 * as a line of text that begins with the name of the rule. haProblems passes each discovery
 * message to checkConfig, which takes the platform from the topic, expands abbreviated keys and
 * then tests the config against the tables below. It also holds the config against the other
 * messages: the retained topics, the sample last calls and the sample call. The set of unique ids
 * is shared by all the configs of one run, so a repeat is noticed across messages. Payloads that
 * are not JSON are reported, not thrown.
 */
#include "mqtt/ha_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string_view>

namespace rv::test {

namespace {

using Json = nlohmann::json;

// --- Home Assistant's tables ------------------------------------------------------------------

// Keys every MQTT entity takes (schemas.py, MQTT_ENTITY_COMMON_SCHEMA and the availability schema).
const std::set<std::string> kCommonKeys = {
    "availability",
    "availability_mode",
    "availability_template",
    "availability_topic",
    "payload_available",
    "payload_not_available",
    "device",
    "entity_picture",
    "origin",
    "enabled_by_default",
    "entity_category",
    "icon",
    "json_attributes_topic",
    "json_attributes_template",
    "default_entity_id",
    "unique_id",
    "name",
    "qos",
    "encoding",
    "platform",
    "value_template",
    "message_expiry_interval",
};

// What one platform accepts. A required key has to be in `keys` as well, or a config that has it
// would be told that it is dropped.
struct Platform {
    const char* name;
    std::set<std::string> keys;  // besides the common ones
    std::set<std::string> required;
};
// A discovery topic for any platform not listed here is reported under "topic form".
const Platform kPlatforms[] = {
    // sensor.py: MQTT_RO_SCHEMA and the sensor's own options.
    {"sensor",
     {"state_topic", "device_class", "expire_after", "force_update", "last_reset_value_template",
      "options", "state_class", "suggested_display_precision", "unit_of_measurement"},
     {"state_topic"}},
    // event.py: MQTT_RO_SCHEMA, device_class and the required event_types.
    {"event", {"state_topic", "device_class", "event_types"}, {"state_topic", "event_types"}},
};

// The abbreviations discovery expands (abbreviations.py), those of the keys above.
const std::map<std::string, std::string> kAbbreviations = {
    {"avty", "availability"},
    {"avty_mode", "availability_mode"},
    {"avty_t", "availability_topic"},
    {"avty_tpl", "availability_template"},
    {"pl_avail", "payload_available"},
    {"pl_not_avail", "payload_not_available"},
    {"dev", "device"},
    {"ent_pic", "entity_picture"},
    {"o", "origin"},
    {"en", "enabled_by_default"},
    {"ent_cat", "entity_category"},
    {"ic", "icon"},
    {"json_attr_t", "json_attributes_topic"},
    {"json_attr_tpl", "json_attributes_template"},
    {"def_ent_id", "default_entity_id"},
    {"uniq_id", "unique_id"},
    {"obj_id", "object_id"},
    {"e", "encoding"},
    {"p", "platform"},
    {"val_tpl", "value_template"},
    {"stat_t", "state_topic"},
    {"dev_cla", "device_class"},
    {"exp_aft", "expire_after"},
    {"frc_upd", "force_update"},
    {"lrst_val_tpl", "last_reset_value_template"},
    {"ops", "options"},
    {"stat_cla", "state_class"},
    {"sug_dsp_prc", "suggested_display_precision"},
    {"unit_of_meas", "unit_of_measurement"},
    {"evt_typ", "event_types"},
};
// Kept apart from the top-level table because a short form counts only inside its own object: "sw"
// is expanded in a device or an origin, but not beside them.
const std::map<std::string, std::string> kDeviceAbbreviations = {
    {"cns", "connections"},   {"cu", "configuration_url"},
    {"ids", "identifiers"},   {"mf", "manufacturer"},
    {"mdl", "model"},         {"mdl_id", "model_id"},
    {"hw", "hw_version"},     {"sw", "sw_version"},
    {"sa", "suggested_area"}, {"sn", "serial_number"},
};
const std::map<std::string, std::string> kOriginAbbreviations = {{"sw", "sw_version"},
                                                                 {"url", "support_url"}};

const std::set<std::string> kDeviceKeys = {
    "identifiers", "connections",   "manufacturer", "model",      "model_id",       "name",
    "hw_version",  "serial_number", "sw_version",   "via_device", "suggested_area", "configuration_url",
};
const std::set<std::string> kOriginKeys = {"name", "sw_version", "support_url"};

// Keys Home Assistant once took and takes no more: what it does instead.
const std::map<std::string, std::string> kRemovedKeys = {
    {"object_id", "ignored since 2026.4; default_entity_id replaces it"},
};

// Attribute keys of a JSON attributes topic Home Assistant keeps out (entity.py, MQTT_ATTRIBUTES_BLOCKED).
const std::set<std::string> kBlockedAttributes = {
    "assumed_state",
    "available",
    "device_class",
    "device_info",
    "entity_category",
    "entity_picture",
    "entity_registry_enabled_default",
    "extra_state_attributes",
    "force_update",
    "icon",
    "name",
    "should_poll",
    "state",
    "supported_features",
    "unique_id",
    "unit_of_measurement",
};

// --- helpers ----------------------------------------------------------------------------------

Json expanded(const Json& j, const std::map<std::string, std::string>& abbreviations) {
    // The result is an object whatever `j` is, so callers can use value() on it, which throws on
    // anything else.
    Json out = Json::object();
    // Only this level is expanded; nested objects are copied as they are, which is why device and
    // origin go through here again with their own tables.
    for (const auto& [key, value] : j.items()) {
        auto it = abbreviations.find(key);
        out[it == abbreviations.end() ? key : it->second] = value;
    }
    return out;
}

// valid_subscribe_topic: not empty, no NUL, '#' only alone as the last level, '+' only alone.
bool validSubscribeTopic(const std::string& topic) {
    if (topic.empty() || topic.find('\0') != std::string::npos) return false;
    // Goes through the topic level by level. "rv/#/last_call" fails at its second level, where '#'
    // stands alone but is not last; "rv/+/last_call" passes. Empty levels are allowed, also after
    // a final '/', where `start` equals the length and substr still gives an empty string.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = topic.find('/', start);
        const std::string level =
            topic.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (level.find_first_of("#+") != std::string::npos && level.size() != 1) return false;
        if (level == "#" && end != std::string::npos) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// valid_entity_id: domain.object, each of lower-case letters, digits and '_', no '_' first, last or
// twice in a row.
bool validEntityId(const std::string& id) {
    // Each '_' needs a letter or digit on both sides, so "_a", "a_" and "a__b" all fail.
    static const std::regex part("^[a-z0-9]+(_[a-z0-9]+)*$");
    // Split at the first dot; a second one ends up in the object part, where the pattern refuses
    // it.
    const std::size_t dot = id.find('.');
    return dot != std::string::npos && std::regex_match(id.substr(0, dot), part) &&
           std::regex_match(id.substr(dot + 1), part);
}

std::string text(const Json& j, const char* key) {
    auto it = j.find(key);
    // A missing key and a value that is no text both give "", so the rules that ask for a
    // non-empty text report the two alike.
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The keys a template reads as value_json.<key>.
std::vector<std::string> templateKeys(const std::string& tpl) {
    static const std::regex key("value_json\\.([A-Za-z_][A-Za-z0-9_]*)");
    std::vector<std::string> keys;
    // The matches are copied into strings of their own, because the caller passes a temporary
    // template that is gone by the time it loops over the keys. "{{ value_json.caller }}" gives
    // "caller".
    for (std::sregex_iterator it(tpl.begin(), tpl.end(), key), end; it != end; ++it)
        keys.push_back((*it)[1]);
    return keys;
}

bool isRetained(const HaMessages& m, const std::string& topic) {
    // Topics are compared as plain text; a wildcard in `topic` matches nothing but itself.
    return std::find(m.retainedTopics.begin(), m.retainedTopics.end(), topic) != m.retainedTopics.end();
}

// --- the check of one config message ------------------------------------------------------------

void checkConfig(const HaMessages& m, const RetainedMessage& message, std::set<std::string>& uniqueIds,
                 std::vector<std::string>& problems) {
    // Callers pick out a rule by the text before the first colon, so the rule has to stay in
    // front.
    auto problem = [&](const std::string& rule, const std::string& what) {
        problems.push_back(rule + ": " + message.topic + ": " + what);
    };
    // The node is optional and only the platform is used later on:
    // "homeassistant/sensor/rv_pc1/last_caller/config" gives "sensor" as the first group.
    static const std::regex topicForm(
        "^homeassistant/([a-z_]+)/(?:([A-Za-z0-9_-]+)/)?([A-Za-z0-9_-]+)/config$");
    std::smatch parts;
    // Without a platform there are no tables to check against, so the other rules are not tried
    // and this is the message's only problem here.
    if (!std::regex_match(message.topic, parts, topicForm))
        return problem("topic form", "not <prefix>/<platform>/[<node>/]<id>/config");
    const std::string platformName = parts[1];
    const Platform* platform = nullptr;
    for (const Platform& p : kPlatforms)
        if (p.name == platformName) platform = &p;
    if (!platform) return problem("topic form", "no platform " + platformName);

    // The last argument turns exceptions off: bad JSON gives a discarded value, which the next
    // line reports.
    Json raw = Json::parse(message.payload, nullptr, false);
    if (raw.is_discarded() || !raw.is_object()) return problem("JSON object", "the payload is none");
    // Expanded before any rule runs, so the rules and their messages know only the full names.
    const Json j = expanded(raw, kAbbreviations);

    for (const auto& [key, value] : j.items()) {
        // Asked first, because a removed key is in neither key table and would otherwise be
        // reported as merely unknown.
        if (auto removed = kRemovedKeys.find(key); removed != kRemovedKeys.end())
            problem("removed keys", key + " is " + removed->second);
        else if (!kCommonKeys.contains(key) && !platform->keys.contains(key))
            problem("known keys", key + " is dropped");
    }
    for (const std::string& key : platform->required)
        if (!j.contains(key)) problem("required keys", platformName + " needs " + key);

    const std::string uniqueId = text(j, "unique_id");
    // insert() says false for an id that an earlier message has used, so it is the second of two
    // equal ids that is reported. An empty id is never put into the set.
    if (uniqueId.empty() || !uniqueIds.insert(uniqueId).second)
        problem("unique_id", "missing or not unique: " + uniqueId);
    const std::string entityId = text(j, "default_entity_id");
    // The part before the dot must be this message's own platform: "sensor.rv_pc1_call" is a valid
    // id, but wrong for an event.
    if (!validEntityId(entityId) || !entityId.starts_with(platformName + "."))
        problem("default_entity_id", "\"" + entityId + "\" is no " + platformName + ".<lower-case id>");

    const Json device = expanded(j.value("device", Json::object()), kDeviceAbbreviations);
    // Identifiers may be a list with something in it or a single text. Without either,
    // `connections` will do.
    const Json ids = device.value("identifiers", Json::array());
    if (!device.is_object() ||
        ((!ids.is_array() || ids.empty()) && !ids.is_string() && !device.contains("connections")))
        problem("device", "no identifiers");
    for (const auto& [key, value] : device.items())
        if (!kDeviceKeys.contains(key)) problem("device", key + " is no device key");
    // Also reported when the version is there but is a number, since text() gives "" for it.
    if (text(device, "sw_version").empty()) problem("device", "no sw_version");

    if (!j.contains("origin")) {
        problem("origin", "missing");
    } else {
        const Json origin = expanded(j["origin"], kOriginAbbreviations);
        if (text(origin, "name").empty()) problem("origin", "no name");
        for (const auto& [key, value] : origin.items())
            if (!kOriginKeys.contains(key)) problem("origin", key + " is no origin key");
    }

    const std::string name = text(j, "name");
    const std::string deviceName = text(device, "name");
    // The device's name is tested for being empty first: every string starts with "", so a device
    // without a name would otherwise make each entity name a fault.
    if (name.empty() || (!deviceName.empty() && name.starts_with(deviceName)))
        problem("entity name", "\"" + name + "\" is empty or starts with the device's name");

    // Only topics that are there are checked; a missing state_topic has already been reported as a
    // required key. One that is no text is read as "" and so counts as invalid.
    for (const char* key : {"state_topic", "json_attributes_topic", "availability_topic"})
        if (j.contains(key) && !validSubscribeTopic(text(j, key)))
            problem("topics", std::string(key) + " is no valid topic");

    const std::string stateTopic = text(j, "state_topic");
    if (platformName == "sensor") {
        // Without a retained state the sensor is unknown after each restart of Home Assistant.
        if (!isRetained(m, stateTopic))
            problem("sensor state retained", stateTopic + " is not retained");
        const std::string attributes = text(j, "json_attributes_topic");
        for (const std::string& sample : m.lastCalls) {
            Json state = Json::parse(sample, nullptr, false);
            // Also true of a sample that is no JSON at all; the remaining samples are still
            // checked.
            if (!state.is_object()) {
                problem("attributes kept", "a state message is no JSON object");
                continue;
            }
            // The samples are messages of the state topic, so they say something about the
            // attributes only when both topics are the same.
            if (attributes == stateTopic)
                for (const auto& [key, value] : state.items())
                    if (kBlockedAttributes.contains(key))
                        problem("attributes kept", key + " is kept out of attributes");
            for (const std::string& key : templateKeys(text(j, "value_template"))) {
                // A field that is missing or is no text counts as empty, and the next line reports
                // it like a bare P or O. The field's raw value is judged; the template itself is
                // not run.
                const std::string shown =
                    state.contains(key) && state[key].is_string() ? state[key].get<std::string>() : "";
                if (shown.empty() || shown == "P" || shown == "O")
                    problem("readable state", "value_json." + key + " shows \"" + shown + "\"");
            }
        }
    }
    if (platformName == "event") {
        // Without event_types the list is empty, so the call's type cannot be found in it and is
        // reported below.
        const Json types = j.value("event_types", Json::array());
        Json call = Json::parse(m.call, nullptr, false);
        // A call that is no JSON object gives an empty type, which then has to be in the list like
        // any other.
        const std::string type = call.is_object() ? text(call, "event_type") : "";
        if (std::find(types.begin(), types.end(), type) == types.end())
            problem("event types", "the call's event_type \"" + type + "\" is not among event_types");
        // Home Assistant fires no event for a retained message.
        if (isRetained(m, stateTopic)) problem("event types", stateTopic + " is retained");
    }
}

}  // namespace

std::vector<std::string> haProblems(const HaMessages& m) {
    std::vector<std::string> problems;
    std::set<std::string> uniqueIds;
    // Belongs to the whole set: one fitting event entity among all the messages is enough.
    bool callEvent = false;
    for (const RetainedMessage& message : m.discovery) {
        checkConfig(m, message, uniqueIds, problems);
        // Parsed again because checkConfig keeps its own copy to itself. A payload that is no
        // JSON, already reported there, ends up without event_types and so cannot count as the
        // event entity.
        Json j = expanded(Json::parse(message.payload, nullptr, false), kAbbreviations);
        const Json types = j.is_object() ? j.value("event_types", Json::array()) : Json::array();
        // It has to listen on the very topic the calls are sent on and know both types, or blocked
        // or ordinary calls would go unseen.
        if (message.topic.starts_with("homeassistant/event/") && text(j, "state_topic") == m.callTopic &&
            std::find(types.begin(), types.end(), "call") != types.end() &&
            std::find(types.begin(), types.end(), "blocked") != types.end())
            callEvent = true;
    }
    // Names no topic, as it belongs to no single message. With no discovery messages at all, this
    // is the only problem returned.
    if (!callEvent)
        problems.push_back("event entity: no event entity of the calls with the types call and blocked");
    return problems;
}

}  // namespace rv::test
