// The link to a real mosquitto broker, without the rest of the program: what happens to calls
// announced while the broker is away, the client id, two clients that share one, and what a change of
// prefix clears.

#include "mqtt/mqtt_link.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "mosquitto_broker.h"
#include "mqtt/link_test_support.h"
#include "test_support.h"

namespace rv {
namespace {

using test::Broker;
using test::readFile;
using test::settingsFor;
using test::Subscriber;
using test::waitUntil;
using test::withoutStamps;

CallRecord call(const char* time, const char* number) {
    return {time, number, "NAME", "", false, "ignored"};
}

// mosquitto_sub's output with every call id made "ID", once each id is checked to be the link's own.
std::string withIdsChecked(const std::string& out, const std::string& clientId) {
    static const std::regex id("\"id\":\"([^\"]*)\"");
    std::string checked;
    std::size_t from = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), id), end; it != end; ++it) {
        const std::string value = (*it)[1];
        checked += out.substr(from, static_cast<std::size_t>(it->position()) - from) +
                   (value.starts_with(clientId + ":") ? "\"id\":\"ID\"" : it->str());
        from = static_cast<std::size_t>(it->position() + it->length());
    }
    return checked + out.substr(from);
}

std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The kept state of a link, in memory.
struct KeptState {
    std::string text;
    void bind(MqttSettings& s) {
        s.loadState = [this] { return text; };
        s.saveState = [this](std::string_view t) { text = t; };
    }
};

// The queue keeps the newest calls, drops the oldest with a line that names it, and what it kept
// goes out, in order and with this host, once the broker is there.
TEST(MqttLink, KeepsTheNewestCallsForABrokerThatIsAwayAndSendsThemWhenItComes) {
    test::TempDir dir;  // errlog.txt is written here
    Broker broker("allow_anonymous true\n", /*startNow=*/false);
    MqttSettings s = settingsFor(broker, "rv", "desk");
    s.queueMax = 2;

    // A reader whose session the broker keeps while it is down, so that it misses nothing later.
    broker.start();
    ASSERT_TRUE(broker.ready()) << broker.log();
    std::vector<std::string> args = broker.clientArgs();
    args.insert(args.end(), {"-c", "-i", "reader", "-q", "1", "-v", "-t", "rv/call", "-C", "2", "-W", "60"});
    test::TempDir readerDir(false);
    test::ChildProcess reader("/usr/bin/mosquitto_sub", args, test::ChildSetup{readerDir.path(), {}, readerDir.path() / "out", false});
    ASSERT_TRUE(broker.waitForSubscriber("reader", "rv/call")) << broker.log();
    broker.stop();

    MqttLink link(s, {});
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(waitUntil(test::kBrokerPatience, [] { return !readFile("errlog.txt").empty(); }));
    link.callAnnounced(call("t1", "5550001"));
    link.callAnnounced(call("t2", "5550002"));
    link.callAnnounced(call("t3", "5550003"));

    broker.start();
    ASSERT_TRUE(broker.ready()) << broker.log();
    ASSERT_EQ(reader.waitForExit(test::kBrokerPatience + std::chrono::seconds(40)), 0) << broker.log();
    EXPECT_EQ(withIdsChecked(readFile(readerDir.path() / "out"), link.clientId()),
              "rv/call "
              "{\"time\":\"t2\",\"number\":\"5550002\",\"name\":\"NAME\",\"directory_name\":\"\","
              "\"blocked\":false,"
              "\"host\":\"desk\",\"line\":\"desk\",\"id\":\"ID\",\"event_type\":\"call\"}\n"
              "rv/call "
              "{\"time\":\"t3\",\"number\":\"5550003\",\"name\":\"NAME\",\"directory_name\":\"\","
              "\"blocked\":false,"
              "\"host\":\"desk\",\"line\":\"desk\",\"id\":\"ID\",\"event_type\":\"call\"}\n");
    ASSERT_TRUE(waitUntil(test::kBrokerPatience, [] { return readFile("errlog.txt").find("again") != std::string::npos; }));
    EXPECT_EQ(withoutStamps(readFile("errlog.txt")),
              "MQTT broker " + broker.url() + " cannot be reached: Connection refused. Ringvane tries again, at least "
              "every 1 s, and keeps the calls for it meanwhile\n"
              "MQTT: 2 calls wait for the broker; the oldest, t1 from 5550001, is dropped\n"
              "MQTT broker " + broker.url() + " reached again\n");
    link.stop();
    EXPECT_EQ(test::retained(broker, "rv/status"), "rv/status offline\n");
}

// The id is made once, kept with the rest of the state, and the same at every start; MqttClientId
// stands in for it when set. Two copies on one host (one name, one user) get ids apart.
TEST(MqttLink, MakesItsClientIdOnceAndKeepsIt) {
    test::TempDir dir;
    MqttSettings s;
    s.url = "mqtt://127.0.0.1:1";
    s.broker = {"127.0.0.1", 1, false};
    s.prefix = "rv";
    s.host = "raspberrypi";
    KeptState kept, other;
    auto idOf = [&](KeptState& state, const std::string& setting) {
        MqttSettings copy = s;
        copy.clientId = setting;
        state.bind(copy);
        MqttLink link(copy, {});
        EXPECT_TRUE(link.start());
        link.stop();
        return link.clientId();
    };
    const std::string first = idOf(kept, "");
    EXPECT_TRUE(std::regex_match(first, std::regex("ringvane-raspberrypi-[0-9a-f]{8}"))) << first;
    EXPECT_TRUE(kept.text.starts_with("client-id " + first + "\n")) << kept.text;
    EXPECT_EQ(idOf(kept, ""), first);
    EXPECT_EQ(idOf(kept, "chosen-id"), "chosen-id");
    EXPECT_EQ(idOf(kept, ""), first);
    EXPECT_NE(idOf(other, ""), first);
}

// Two clients with one id take the broker's session from each other for as long as both run; each
// says so once, and nothing more.
TEST(MqttLink, TwoClientsSharingAnIdSayItOnceEach) {
    test::TempDir dir;
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    MqttSettings s = settingsFor(broker, "rv", "pi");
    s.clientId = "shared-id";
    MqttLink first(s, {}), second(s, {});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const std::string note =
        "MQTT broker " + broker.url() +
        " closed this copy's connection twice within seconds of "
        "taking it: another client may be using its client id, shared-id. Each copy needs an id "
        "of its own (MqttClientId, or empty for the one each copy makes); Ringvane tries again, "
        "at least every 1 s\n";
    ASSERT_TRUE(waitUntil(test::kBrokerPatience, [&] {
        return withoutStamps(readFile("errlog.txt")) == note + note;
    })) << readFile("errlog.txt");
    // They go on taking it from each other, silently.
    const std::size_t taken = occurrences(broker.log(), "shared-id");
    ASSERT_TRUE(waitUntil(test::kBrokerPatience,
                          [&] { return occurrences(broker.log(), "shared-id") > taken + 4; }));
    EXPECT_EQ(withoutStamps(readFile("errlog.txt")), note + note);
}

// A copy moved to another prefix clears the retained messages it left under the old one (and the
// old node's discovery), and publishes its last calls under the new one.
TEST(MqttLink, APrefixChangeClearsWhatTheOldPrefixHeld) {
    test::TempDir dir;
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    MqttSettings s = settingsFor(broker, "rv/old", "pc");
    KeptState kept;
    kept.bind(s);
    {
        MqttLink link(s, {});
        ASSERT_TRUE(link.start());
        link.callAnnounced(call("t1", "5550001"));
        ASSERT_TRUE(waitUntil(test::kBrokerPatience, [&] {
            return test::retained(broker, "rv/old/last_call") != "Timed out\n";
        }));
    }
    const std::vector<std::string> old = {"rv/old/status", "rv/old/calls", "rv/old/last_call",
                                          "homeassistant/sensor/rv_old_pc/last_caller/config",
                                          "homeassistant/event/rv_old_pc/incoming_call/config"};
    for (const std::string& topic : old)
        ASSERT_NE(test::retained(broker, topic), "Timed out\n") << topic;

    s.prefix = "rv/new";
    MqttLink link(s, {});
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(waitUntil(test::kBrokerPatience, [&] {
        return test::retained(broker, "rv/new/status") == "rv/new/status online\n";
    }));
    for (const std::string& topic : old)
        EXPECT_EQ(test::retained(broker, topic), "Timed out\n") << topic;
    EXPECT_TRUE(test::retained(broker, "rv/new/calls").find("\"number\":\"5550001\"") !=
                std::string::npos);
    EXPECT_TRUE(test::retained(broker, "rv/new/last_call").find("\"caller\":\"NAME\"") !=
                std::string::npos);
    EXPECT_NE(test::retained(broker, "homeassistant/sensor/rv_new_pc/last_caller/config"),
              "Timed out\n");
}

}  // namespace
}  // namespace rv
