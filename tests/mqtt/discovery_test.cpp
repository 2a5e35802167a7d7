// Home Assistant's discovery, held against Home Assistant's own rules (mqtt/ha_rules.h) rather than
// against a copy of the bytes: what a publishing copy sends passes every rule, and each way of
// getting it wrong that Home Assistant users met is caught by the rule named for it.

#include "mqtt/discovery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "mqtt/call_message.h"
#include "mqtt/ha_rules.h"
#include "mqtt/topics.h"

namespace rv {
namespace {

using Json = nlohmann::ordered_json;

// Everything a copy publishing under `prefix` on `host` sends, with a last call of every kind.
test::HaMessages messagesOf(const std::string& prefix, const std::string& host,
                            const std::string& line) {
    // The same names feed the discovery messages and the list of retained topics, so the rules can
    // hold one against the other.
    const DiscoveryNames names{prefix, host, line};
    test::HaMessages m;
    m.discovery = discoveryMessages(names);
    m.callTopic = topicsOf(prefix).call;
    // One call as it goes out on the call topic; the event entity's rules read its event_type.
    m.call =
        callToJson({"2026-12-16T15:40:02+01:00", "5550142", "DOE JOHN", "", false, host, line, "id-1"});
    // Each row takes another way to the words shown: the directory's name, the received name, the
    // bare number, P, O, no id sent, and a blocked call. The "readable state" rule runs over all
    // of them, so a raw P or O reaching the sensor shows up here.
    const CallRecord kinds[] = {
        {"t", "5550142", "DOE JOHN", "Doe, John", false, host, line, "id-2"},
        {"t", "5550199", "ROE RICHARD", "", false, host, line, "id-3"},
        {"t", "5550100", "", "", false, host, line, "id-4"},
        {"t", "P", "", "", false, host, line, "id-5"},
        {"t", "O", "", "", false, host, line, "id-6"},
        {"t", "NO ID SENT", "", "", false, host, line, "id-7"},
        {"t", "8005550123", "SALES", "Sales line", true, host, line, "id-8"},
    };
    for (const CallRecord& c : kinds) m.lastCalls.push_back(lastCallToJson(c));
    m.retainedTopics = retainedTopics(names);
    return m;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    // No lines give an empty string, so a comparison with "" passes when there are no problems and
    // otherwise prints them all.
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Discovery, WhatACopySendsKeepsEveryRuleOfHomeAssistant) {
    struct Case {
        const char* prefix;
        const char* host;
        const char* line;
    };
    // Names that cannot go into ids as they are: a slash and a space in the prefix, a dot, a dash
    // and capitals in the host. "__" with "-" holds no letter or digit at all, yet the entity id
    // must still not begin or end with '_'.
    const Case cases[] = {
        {"ringvane", "kitchen", "kitchen"},
        {"ringvane/line 2", "Desk-PC.lan", "Office line"},
        {"__", "-", "x"},
        {"Ringvane/Home", "raspberrypi", "Home"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(test::haProblems(messagesOf(c.prefix, c.host, c.line))), "") << c.prefix;
}

TEST(Discovery, NamesTheNodeAfterThePrefixAndTheHost) {
    EXPECT_EQ(discoveryNode("ringvane/line 2", "desk.lan"), "ringvane_line_2_desk_lan");
    // The call topic rv/call is not in the list: Home Assistant fires no event for a retained
    // message.
    EXPECT_EQ(retainedTopics({"rv", "pc1", "Office"}),
              (std::vector<std::string>{"homeassistant/sensor/rv_pc1/last_caller/config",
                                        "homeassistant/event/rv_pc1/incoming_call/config", "rv/status",
                                        "rv/calls", "rv/last_call"}));
    // The line's name shows in the device; the ids stay with the host.
    const Json sensor = Json::parse(discoveryMessages({"rv", "pc1", "Office"})[0].payload);
    EXPECT_EQ(sensor["device"]["name"], "Ringvane on Office");
    EXPECT_EQ(sensor["unique_id"], "rv_pc1_last_caller");
    EXPECT_EQ(sensor["default_entity_id"], "sensor.rv_pc1_last_caller");
}

// Each row breaks what a copy sends in one way; the rule named catches it.
TEST(Discovery, EachRuleCatchesTheFaultItIsFor) {
    using Edit = std::function<void(test::HaMessages&, Json & sensor, Json & event)>;
    // `edit` gets the messages and both configs already parsed. A change to a config belongs in
    // `sensor` or `event`, because their text replaces the two payloads afterwards.
    struct Case {
        const char* what;
        Edit edit;
        const char* rule;  // empty: no rule is broken
    };
    const Case cases[] = {
        {"the deprecated object_id",
         [](auto&, Json& s, Json&) { s["object_id"] = "rv_pc1_last_caller"; }, "removed keys"},
        {"object_id abbreviated", [](auto&, Json&, Json& e) { e["obj_id"] = "rv_pc1_incoming_call"; },
         "removed keys"},
        {"a key no platform has", [](auto&, Json& s, Json&) { s["expire_afterr"] = 60; }, "known keys"},
        {"a device without sw_version", [](auto&, Json& s, Json&) { s["device"].erase("sw_version"); },
         "device"},
        {"a device without identifiers", [](auto&, Json& s, Json&) { s["device"].erase("identifiers"); },
         "device"},
        {"no origin", [](auto&, Json&, Json& e) { e.erase("origin"); }, "origin"},
        {"an origin without a name", [](auto&, Json& s, Json&) { s["origin"].erase("name"); }, "origin"},
        {"an entity id in capitals",
         [](auto&, Json& s, Json&) { s["default_entity_id"] = "sensor.RV_pc1"; }, "default_entity_id"},
        {"an entity id with a dash",
         [](auto&, Json& s, Json&) { s["default_entity_id"] = "sensor.rv-pc1"; }, "default_entity_id"},
        {"an entity id of another platform",
         [](auto&, Json&, Json& e) { e["default_entity_id"] = "sensor.rv_pc1_call"; },
         "default_entity_id"},
        {"no entity id at all", [](auto&, Json& s, Json&) { s.erase("default_entity_id"); },
         "default_entity_id"},
        {"one unique id for both", [](auto&, Json& s, Json& e) { e["unique_id"] = s["unique_id"]; },
         "unique_id"},
        {"a name that repeats the device's",
         [](auto&, Json& s, Json&) { s["name"] = "Ringvane on Office last caller"; }, "entity name"},
        {"a state topic with '#' inside",
         [](auto&, Json& s, Json&) { s["state_topic"] = "rv/#/last_call"; }, "topics"},
        {"the sensor on the calls, which are not retained",
         [](auto&, Json& s, Json&) { s["state_topic"] = "rv/call"; }, "sensor state retained"},
        {"a withheld number shown as P",
         [](test::HaMessages& m, Json&, Json&) {
             // Added behind the seven good samples; each sample is checked, so a single bad one is
             // enough.
             m.lastCalls.push_back(R"({"caller":"P","number":"P"})");
         },
         "readable state"},
        {"the received name under a key kept out of attributes",
         [](test::HaMessages& m, Json&, Json&) {
             // This is why the real message calls the field "caller_name": an attribute called
             // "name" would be dropped.
             m.lastCalls.push_back(R"({"caller":"DOE","name":"DOE"})");
         },
         "attributes kept"},
        {"an event without event_types", [](auto&, Json&, Json& e) { e.erase("event_types"); },
         "required keys"},
        {"a call without event_type",
         [](test::HaMessages& m, Json&, Json&) { m.call = R"({"number":"5550142"})"; }, "event types"},
        {"no event entity", [](test::HaMessages& m, Json&, Json&) { m.discovery.pop_back(); },
         "event entity"},
        {"the event on a retained topic",
         [](test::HaMessages& m, Json&, Json&) { m.retainedTopics.push_back(m.callTopic); },
         "event types"},
        {"a discovery topic with a dot in the node",
         [](test::HaMessages& m, Json&, Json&) {
             // Set on the message itself, since only payloads are written back. The node part
             // allows letters, digits, '_' and '-', so the dot makes the whole topic fail to
             // match.
             m.discovery[0].topic = "homeassistant/sensor/rv.pc1/last_caller/config";
         },
         "topic form"},
        {"every key abbreviated is fine",
         [](auto&, Json& s, Json&) {
             // A key cannot be renamed in place, so the config is built anew under the short names
             // stat_t and uniq_id and replaces the old one only after the loop has finished
             // reading it.
             Json a;
             for (auto& [key, value] : s.items())
                 a[key == "state_topic" ? "stat_t" : key == "unique_id" ? "uniq_id" : key] = value;
             s = a;
         },
         ""},
    };
    for (const Case& c : cases) {
        // Fresh messages for each row, so that no fault carries over into the next.
        test::HaMessages m = messagesOf("rv", "pc1", "Office");
        Json sensor = Json::parse(m.discovery[0].payload);
        Json event = Json::parse(m.discovery[1].payload);
        c.edit(m, sensor, event);
        // The sizes are asked again because an edit may have removed a message: "no event entity"
        // leaves only the sensor's.
        if (m.discovery.size() > 0) m.discovery[0].payload = sensor.dump();
        if (m.discovery.size() > 1) m.discovery[1].payload = event.dump();
        const std::vector<std::string> problems = test::haProblems(m);
        // A row without a rule has to pass all of them, not just one.
        if (*c.rule == '\0') {
            EXPECT_EQ(joined(problems), "") << c.what;
            continue;
        }
        // One fault may break several rules, so other problems are allowed beside the expected
        // one. Without event_types, for example, "required keys", "event types" and "event entity"
        // all report.
        bool caught = false;
        // A problem begins with its rule's name and a colon; comparing the colon too keeps a rule
        // from matching a longer name that merely starts the same way.
        for (const std::string& p : problems)
            caught = caught || p.starts_with(std::string(c.rule) + ":");
        EXPECT_TRUE(caught) << c.what << " is not caught by \"" << c.rule << "\"; problems:\n"
                            << joined(problems);
    }
}

}  // namespace
}  // namespace rv
