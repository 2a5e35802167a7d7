/*
 * Checks how a call is written as JSON and read back, and the smaller pieces around that: lists of
 * calls, the wording for the last-call sensor, ISO times, ids made from a message's text, and
 * broker URLs. Many tests are tables whose rows run through one function, with the row's label or
 * input streamed into the failure message. The parsers that take `why` return an empty optional
 * when they refuse and leave the reason there. The tests compare that wording exactly, so changing
 * a message means changing its row here too. The tests share no state and can run in any order.
 */
#include "mqtt/call_message.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace rv {
namespace {

TEST(CallJson, IsOneObjectWithItsFieldsInOrder) {
    const CallRecord call{"2026-12-16T15:40:02+01:00",
                          "5550142",
                          "DOE JOHN",
                          "Doe, John",
                          false,
                          "kitchen",
                          "Home",
                          "ringvane-kitchen-5f0c1a2b:1797455219000"};
    // Compared as text rather than as parsed JSON, so a reordered field or an extra space fails as
    // well.
    EXPECT_EQ(callToJson(call),
              R"({"time":"2026-12-16T15:40:02+01:00","number":"5550142","name":"DOE JOHN",)"
              R"("directory_name":"Doe, John","blocked":false,"host":"kitchen","line":"Home",)"
              R"("id":"ringvane-kitchen-5f0c1a2b:1797455219000","event_type":"call"})");
    CallRecord blocked = call;
    blocked.blocked = true;
    // The event type follows from the `blocked` flag and closes the object, so looking at the end
    // of the text is enough.
    EXPECT_TRUE(callToJson(blocked).ends_with(R"(,"event_type":"blocked"})"));
}

// Whatever a modem or NAME.INI holds travels as valid JSON and comes back as it was sent; bytes that
// are no UTF-8 arrive as the Windows-1252 text they are, not as U+FFFD.
TEST(CallJson, TextsComeBackAsTheyWereSent) {
    // `sent` and `received` are separate because bytes that are no UTF-8 come back re-encoded; in
    // the other rows both are the same.
    struct Case {
        const char* what;
        CallRecord sent;
        CallRecord received;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x01B" would be the single byte 0x1B, not 0x01 and a B. In the Windows-1252 rows the single
    // byte DC becomes C3 9C, and 80 becomes the three bytes E2 82 AC.
    const Case cases[] = {
        {"quotes and backslashes",
         {"t", "\"555\"", "O'NEIL \\ SON", "\"Quoted\", Name", true, "h"},
         {"t", "\"555\"", "O'NEIL \\ SON", "\"Quoted\", Name", true, "h"}},
        // Line breaks are refused (see below); other control characters travel escaped.
        {"control characters", {"t", "555\t0142", "A\x01" "B\x1b", "", false, "h"}, {"t", "555\t0142", "A\x01" "B\x1b", "", false, "h"}},
        {"UTF-8", {"t", "5550142", "M\xC3\x9CLLER", "M\xC3\xBCller", false, "h\xC3\xA9"},
         {"t", "5550142", "M\xC3\x9CLLER", "M\xC3\xBCller", false, "h\xC3\xA9"}},
        {"Latin-1 name of a German modem", {"t", "5550142", "M\xDCLLER J\xD6RG", "", false, "h"},
         {"t", "5550142", "M\xC3\x9CLLER J\xC3\x96RG", "", false, "h"}},
        {"Windows-1252 quotes in a directory name", {"t", "5550142", "", "\x93" "Bob\x94 \x80", false, "h"},
         {"t", "5550142", "", "\xE2\x80\x9C" "Bob\xE2\x80\x9D \xE2\x82\xAC", false, "h"}},
        {"all empty", {"", "", "", "", false, ""}, {"", "", "", "", false, ""}},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(callFromJson(callToJson(c.sent), why), c.received) << c.what << ": " << why;
    }
}

// What a call object says of its line, its id and the moment the phone rang.
TEST(CallJson, ALineAnIdAndTheRingTimeAreReadWhenThere) {
    struct Case {
        const char* what;
        // Begins with a comma unless it is empty, as it is pasted straight behind the host field.
        const char* extra;  // after the six fields
        const char* time;
        std::string line, id;
        // 0 means that the time could not be read; the call itself is still accepted.
        std::time_t rangAt;
    };
    // The first three times are one instant: 15:40:02 at +01:00 is 14:40:02 UTC, which is
    // 1797432002. A `line` of 7 or an `id` of null reads as empty instead of refusing the call,
    // unlike a wrong type in one of the six required fields.
    const Case cases[] = {
        {"all of them", R"(,"line":"Office","id":"a:1","event_type":"call")",
         "2026-12-16T15:40:02+01:00", "Office", "a:1", 1797432002},
        {"a copy that sends neither", "", "2026-12-16T14:40:02Z", "", "", 1797432002},
        {"not texts", R"(,"line":7,"id":null)", "2026-12-16T14:40:02-00:00", "", "", 1797432002},
        {"no time to read", "", "t", "", "", 0},
    };
    for (const Case& c : cases) {
        // Put together by hand because callToJson takes a CallRecord, whose line is text, and so
        // could not send a number or null there.
        const std::string payload =
            std::string(R"({"time":")") + c.time +
            R"(","number":"5","name":"","directory_name":"","blocked":false,"host":"h")" + c.extra + "}";
        std::string why;
        std::optional<CallRecord> call = callFromJson(payload, why);
        // ASSERT rather than EXPECT: it leaves the test before the empty optional would be
        // dereferenced below.
        ASSERT_TRUE(call) << c.what << ": " << why;
        EXPECT_EQ(call->line, c.line) << c.what;
        EXPECT_EQ(call->id, c.id) << c.what;
        EXPECT_EQ(call->rangAt, c.rangAt) << c.what;
    }
}

TEST(IsoTime, ReadsTheFormsCallsAreSentIn) {
    // 0 is both the epoch and the answer for text that cannot be read, so the first row alone
    // proves little; the second, one second later, shows that the offset is really applied. The
    // offset is subtracted to reach UTC: 11:10:02 at -0330 is 11:10:02 plus 3:30, again 14:40:02.
    // It may be written with or without a colon, but needs two digits for the hour.
    const std::pair<const char*, std::time_t> cases[] = {
        {"1970-01-01T00:00:00+00:00", 0},
        {"1970-01-01T01:00:01+01:00", 1},
        {"2026-12-16T15:40:02+01:00", 1797432002},
        {"2026-12-16T11:10:02-0330", 1797432002},
        {"2026-12-16T14:40:02Z", 1797432002},
        {"2024-02-29T12:00:00+00:00", 1709208000},
        {"2026-02-29T12:00:00+00:00", 0},  // no such day
        {"2026-12-16T24:00:00+00:00", 0},
        {"2026-12-16T14:40:02", 0},  // no offset: whose local time?
        {"2026-12-16T14:40:02+1:00", 0},
        {"16.12.2026 14:40", 0},
        {"", 0},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(parseIsoTime(text), seconds) << text;
}

TEST(CallList, IsAnArrayOfCallObjectsOldestFirst) {
    // The list takes calls that are already JSON text, in the order the caller gives them.
    const std::string a = callToJson({"t1", "5550001", "A", "", false, "h", "h", "id:1"});
    const std::string b = callToJson({"t2", "5550002", "B", "", true, "h", "h", "id:2"});
    EXPECT_EQ(callListToJson({}), "[]");
    EXPECT_EQ(callListToJson({a, b}), "[" + a + "," + b + "]");
    std::string why;
    // The items come back byte for byte, so the key order of each call survives the parsing of the
    // array.
    EXPECT_EQ(callListItems(callListToJson({a, b}), why), (std::vector<std::string>{a, b}));
    // Only the array is checked here, not what it holds: a number and a text pass as items, and
    // refusing them is left to callFromJson.
    EXPECT_EQ(callListItems(R"([1,"x"])", why), (std::vector<std::string>{"1", "\"x\""}));
    EXPECT_EQ(callListItems(R"({"time":"t"})", why), std::nullopt);
    EXPECT_EQ(why, "not a JSON array");
    EXPECT_EQ(callListItems("[", why), std::nullopt);
    EXPECT_EQ(why, "not JSON");
}

// Home Assistant's sensor shows the caller in words, and keeps every attribute (none is called
// "name", which it keeps out).
TEST(LastCall, ShowsTheCallerInWords) {
    struct Case {
        CallRecord call;
        const char* caller;
    };
    // The rows show the order of preference: the directory's name, then the received name, then
    // the number, with P, O and a missing number put into words. The last row holds both P and a
    // received name, and the name wins.
    const Case cases[] = {
        {{"t", "5550142", "DOE JOHN", "Doe, John", false, "h"}, "Doe, John"},
        {{"t", "5550199", "ROE RICHARD", "", false, "h"}, "ROE RICHARD"},
        {{"t", "5550100", "", "", false, "h"}, "5550100"},
        {{"t", "P", "", "", false, "h"}, "Private number"},
        {{"t", "O", "", "", false, "h"}, "Out of area"},
        {{"t", "NO ID SENT", "", "", false, "h"}, "No caller ID"},
        {{"t", "", "", "", false, "h"}, "No caller ID"},
        {{"t", "P", "PRIVATE", "", false, "h"}, "PRIVATE"},
    };
    for (const Case& c : cases) EXPECT_EQ(callerInWords(c.call), c.caller) << c.call.number;
    // Here the received name goes under "caller_name", and there is no "event_type", unlike in
    // what callToJson writes.
    EXPECT_EQ(
        lastCallToJson({"2026-12-16T15:40:02+01:00", "P", "", "", true, "kitchen", "Home", "a:1"}),
        R"({"caller":"Private number","time":"2026-12-16T15:40:02+01:00","number":"P","caller_name":"",)"
        R"("directory_name":"","blocked":true,"line":"Home","host":"kitchen","id":"a:1"})");
}

// A message without an id is known by its text: the same text, the same id.
TEST(CallId, OfAMessageWithoutOneFollowsItsText) {
    const std::string a = R"({"time":"t","number":"5"})";
    // The copy has its own buffer, so equal ids show that the characters count and not where they
    // are stored.
    EXPECT_EQ(idOfText(a), idOfText(std::string(a)));
    EXPECT_NE(idOfText(a), idOfText(R"({"time":"t","number":"6"})"));
    EXPECT_TRUE(idOfText(a).starts_with("text-"));
    // Five characters of "text-" and sixteen more, whatever the length of the message.
    EXPECT_EQ(idOfText(a).size(), 21u);
}

TEST(CallJson, AnythingButACallObjectIsRefusedWithItsReason) {
    struct Case {
        const char* payload;
        const char* why;
    };
    // Inside these raw strings \n and \r are JSON escapes, so the payload is valid JSON and the
    // line break appears only once it is parsed. The optional `line` and `id` are held to that
    // rule too, although a wrong type in them is let through.
    const Case cases[] = {
        {"", "not JSON"},
        {"RING", "not JSON"},
        {R"({"time":"t","number":"5")", "not JSON"},
        {"\"5550142\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {R"([{"number":"5550142"}])", "not a JSON object"},
        {R"({"number":"5","name":"","directory_name":"","blocked":false,"host":"h"})",
         "no text \"time\""},
        {R"({"time":"t","number":null,"name":"","directory_name":"","blocked":false,"host":"h"})",
         "no text \"number\""},
        {R"({"time":"t","number":"5","name":["A"],"directory_name":"","blocked":false,"host":"h"})",
         "no text \"name\""},
        {R"({"time":"t","number":"5","name":"","blocked":false,"host":"h"})",
         "no text \"directory_name\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":0,"host":"h"})",
         "no true or false \"blocked\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","host":"h"})",
         "no true or false \"blocked\""},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":true,"host":7})",
         "no text \"host\""},
        // A line break would forge a second line in the screen's log.txt.
        {R"({"time":"t","number":"5\n12/16 09:00 FORGED","name":"","directory_name":"","blocked":false,"host":"h"})",
         "\"number\" holds a line break"},
        {R"({"time":"t","number":"5","name":"A\rB","directory_name":"","blocked":false,"host":"h"})",
         "\"name\" holds a line break"},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":false,"host":"h","line":"a\nb"})",
         "\"line\" holds a line break"},
        {R"({"time":"t","number":"5","name":"","directory_name":"","blocked":false,"host":"h","id":"a\rb"})",
         "\"id\" holds a line break"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(callFromJson(c.payload, why), std::nullopt) << c.payload;
        EXPECT_EQ(why, c.why) << c.payload;
    }
}

TEST(CallJson, FieldsItDoesNotKnowAreIgnored) {
    std::string why;
    // "lines" differs from the known "line" by one letter and must not be taken for it. The
    // payload has neither `line` nor `id`, so the expected record leaves both empty.
    EXPECT_EQ(
        callFromJson(
            R"({"lines":2,"time":"t","number":"5","name":"N","directory_name":"D","blocked":true,"host":"h"})",
            why),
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
    // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. Brackets keep the colons
    // of an IPv6 address apart from the one before the port, and are gone from the host. A colon
    // with nothing behind it is refused rather than given the default port.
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
        // Checked for accepted URLs as well, where `why` has to stay empty.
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

}  // namespace
}  // namespace rv
