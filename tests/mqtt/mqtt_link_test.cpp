// The link to a real mosquitto broker, without the rest of the program: what happens to calls
// announced while the broker is away.

#include "mqtt/mqtt_link.h"

#include <gtest/gtest.h>

#include <string>

#include "mosquitto_broker.h"
#include "test_support.h"

namespace rv {
namespace {

using test::Broker;
using test::readFile;
using test::Subscriber;
using test::waitUntil;

// errlog.txt's lines without their time stamps ("12-16-26 15:40  ").
std::string withoutStamps(const std::string& errlog) {
    std::string out;
    for (std::size_t at = 0; at < errlog.size();) {
        std::size_t end = errlog.find('\n', at);
        if (end == std::string::npos) end = errlog.size() - 1;
        out += errlog.substr(std::min(at + 16, end), end + 1 - std::min(at + 16, end));
        at = end + 1;
    }
    return out;
}

CallRecord call(const char* time, const char* number) { return {time, number, "NAME", "", false, "ignored"}; }

// The queue keeps the newest calls, drops the oldest with a line that names it, and what it kept
// goes out, in order and with this host, once the broker is there.
TEST(MqttLink, KeepsTheNewestCallsForABrokerThatIsAwayAndSendsThemWhenItComes) {
    test::TempDir dir;  // errlog.txt is written here
    Broker broker("allow_anonymous true\n", /*startNow=*/false);
    MqttSettings s;
    s.url = broker.url();
    s.broker = {"127.0.0.1", broker.port(), false};
    s.prefix = "rv";
    s.host = "desk";
    s.retryMaxMs = 1000;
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
    EXPECT_EQ(readFile(readerDir.path() / "out"),
              "rv/call {\"time\":\"t2\",\"number\":\"5550002\",\"name\":\"NAME\",\"directory_name\":\"\",\"blocked\":false,\"host\":\"desk\"}\n"
              "rv/call {\"time\":\"t3\",\"number\":\"5550003\",\"name\":\"NAME\",\"directory_name\":\"\",\"blocked\":false,\"host\":\"desk\"}\n");
    ASSERT_TRUE(waitUntil(test::kBrokerPatience, [] { return readFile("errlog.txt").find("again") != std::string::npos; }));
    EXPECT_EQ(withoutStamps(readFile("errlog.txt")),
              "MQTT broker " + broker.url() + " cannot be reached: Connection refused. Ringvane tries again, at least "
              "every 1 s, and keeps the calls for it meanwhile\n"
              "MQTT: 2 calls wait for the broker; the oldest, t1 from 5550001, is dropped\n"
              "MQTT broker " + broker.url() + " reached again\n");
    link.stop();
    EXPECT_EQ(test::retained(broker, "rv/status"), "rv/status offline\n");
}

}  // namespace
}  // namespace rv
