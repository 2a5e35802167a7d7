#include "mqtt/call_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace rv {
namespace {

TEST(CallJson, IsOneObjectWithTheSixFieldsInOrder) {
    const CallRecord call{"2026-12-16T15:40:02+01:00", "5550142", "DOE JOHN", "Doe, John", false, "kitchen"};
    EXPECT_EQ(callToJson(call),
              R"({"time":"2026-12-16T15:40:02+01:00","number":"5550142","name":"DOE JOHN",)"
              R"("directory_name":"Doe, John","blocked":false,"host":"kitchen"})");
}

// Whatever a modem or NAME.INI holds travels as valid JSON and comes back as it was sent (bytes that
// are no UTF-8 excepted: they arrive as U+FFFD).
TEST(CallJson, TextsComeBackAsTheyWereSent) {
    struct Case {
        const char* what;
        CallRecord sent;
        CallRecord received;
    };
    const Case cases[] = {
        {"quotes and backslashes",
         {"t", "\"555\"", "O'NEIL \\ SON", "\"Quoted\", Name", true, "h"},
         {"t", "\"555\"", "O'NEIL \\ SON", "\"Quoted\", Name", true, "h"}},
        // Line breaks are refused (see below); other control characters travel escaped.
        {"control characters", {"t", "555\t0142", "A\x01" "B\x1b", "", false, "h"}, {"t", "555\t0142", "A\x01" "B\x1b", "", false, "h"}},
        {"UTF-8", {"t", "5550142", "M\xC3\x9CLLER", "M\xC3\xBCller", false, "h\xC3\xA9"},
         {"t", "5550142", "M\xC3\x9CLLER", "M\xC3\xBCller", false, "h\xC3\xA9"}},
        {"a Latin-1 byte", {"t", "5550142", "M\xDCLLER", "", false, "h"}, {"t", "5550142", "M\xEF\xBF\xBDLLER", "", false, "h"}},
        {"all empty", {"", "", "", "", false, ""}, {"", "", "", "", false, ""}},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(callFromJson(callToJson(c.sent), why), c.received) << c.what << ": " << why;
    }
}

TEST(CallJson, AnythingButACallObjectIsRefusedWithItsReason) {
    struct Case {
        const char* payload;
        const char* why;
    };
    const Case cases[] = {
        {"", "not JSON"},
        {"RING", "not JSON"},
        {R"({"time":"t","number":"5")", "not JSON"},
        {"\"5550142\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {R"([{"number":"5550142"}])", "not a JSON object"},
        {R"({"number":"5","name":"","directory_name":"","blocked":false,"host":"h"})", "no text \"time\""},
        {R"({"time":"t","number":null,"name":"","directory_name":"","blocked":false,"host":"h"})", "no text \"number\""},
        {R"({"time":"t","number":"5","name":["A"],"directory_name":"","blocked":false,"host":"h"})", "no text \"name\""},
        {R"({"time":"t","number":"5","name":"","blocked":false,"host":"h"})", "no text \"directory_name\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":0,"host":"h"})", "no true or false \"blocked\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","host":"h"})", "no true or false \"blocked\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":true,"host":7})", "no text \"host\""},
        // A line break would forge a second line in the screen's log.txt.
        {R"({"time":"t","number":"5\n12/16 09:00 FORGED","name":"","directory_name":"","blocked":false,"host":"h"})",
         "\"number\" holds a line break"},
        {R"({"time":"t","number":"5","name":"A\rB","directory_name":"","blocked":false,"host":"h"})",
         "\"name\" holds a line break"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(callFromJson(c.payload, why), std::nullopt) << c.payload;
        EXPECT_EQ(why, c.why) << c.payload;
    }
}

TEST(CallJson, FieldsItDoesNotKnowAreIgnored) {
    std::string why;
    EXPECT_EQ(callFromJson(R"({"line":2,"time":"t","number":"5","name":"N","directory_name":"D","blocked":true,"host":"h"})", why),
              (CallRecord{"t", "5", "N", "D", true, "h"}));
}

TEST(BrokerUrl, TakesMqttAndMqttsWithOrWithoutAPort) {
    static constexpr const char* kLogin =
        "it holds a login: the user goes in MqttUser, the password in the file MqttPasswordFile names";
    struct Case {
        const char* url;
        std::optional<BrokerAddress> address;
        const char* why;
    };
    const Case cases[] = {
        {"mqtt://broker.lan", BrokerAddress{"broker.lan", 1883, false}, ""},
        {"mqtt://127.0.0.1:18830", BrokerAddress{"127.0.0.1", 18830, false}, ""},
        {"mqtts://hub.example.org:8884/", BrokerAddress{"hub.example.org", 8884, true}, ""},
        {"mqtts://hub", BrokerAddress{"hub", 8883, true}, ""},
        {"mqtt://[::1]:1884", BrokerAddress{"::1", 1884, false}, ""},
        {"mqtt://[fe80::1]", BrokerAddress{"fe80::1", 1883, false}, ""},
        {"tcp://broker:1883", std::nullopt, "it starts with neither mqtt:// nor mqtts://"},
        {"broker", std::nullopt, "it starts with neither mqtt:// nor mqtts://"},
        {"mqtt://", std::nullopt, "it names no host"},
        {"mqtt://:1883", std::nullopt, "it names no host"},
        {"mqtt://user@broker", std::nullopt, kLogin},
        {"mqtts://user:se:cr@t@broker:8883", std::nullopt, kLogin},
        {"mqtt://broker:", std::nullopt, "its port is not a number from 1 to 65535"},
        {"mqtt://broker:0", std::nullopt, "its port is not a number from 1 to 65535"},
        {"mqtt://broker:65536", std::nullopt, "its port is not a number from 1 to 65535"},
        {"mqtt://broker:18x", std::nullopt, "its port is not a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(parseBrokerUrl(c.url, why), c.address) << c.url;
        EXPECT_EQ(why, c.why) << c.url;
    }
}

TEST(BrokerUrl, ALoginNeverReachesTheErrorLog) {
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://broker.lan:1883", "mqtt://broker.lan:1883"},
        {"mqtt://alice:s3cr@t@broker.lan", "mqtt://...@broker.lan"},
        {"mqtts://alice@[::1]:8883", "mqtts://...@[::1]:8883"},
        {"alice:pw@broker", "...@broker"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(urlWithoutLogin(url), shown) << url;
}

TEST(Discovery, NamesTheSensorAfterThePrefixAndTheHost) {
    EXPECT_EQ(discoveryTopic("ringvane/line 2", "desk.lan"), "homeassistant/sensor/ringvane_line_2_desk_lan/last_caller/config");
    EXPECT_EQ(discoveryConfig("rv", "pc1"),
              R"({"name":"Last caller","unique_id":"rv_pc1_last_caller","object_id":"rv_pc1_last_caller",)"
              R"("icon":"mdi:phone-incoming","state_topic":"rv/call",)"
              R"("value_template":"{{ value_json.directory_name or value_json.name or value_json.number }}",)"
              R"("json_attributes_topic":"rv/call","availability_topic":"rv/status","payload_available":"online",)"
              R"("payload_not_available":"offline","device":{"identifiers":["rv_pc1"],"name":"Ringvane on pc1",)"
              R"("manufacturer":"Ringvane","model":"Caller-ID monitor"}})");
}

}  // namespace
}  // namespace rv
