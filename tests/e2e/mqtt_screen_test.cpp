// Screens (copies without a modem) through the whole program: messages that are no calls, in a
// flood too; a retained call handed over at every subscription; two screens on one host; a change of
// topic; calls made while a screen was away.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mqtt_e2e.h"

namespace rv::e2e {
namespace {

using namespace std::chrono_literals;

// The time stamp of log.txt ("%m/%d %H:%M ") and the ISO time of a call for `t`, in UTC.
std::string stampAt(std::time_t t, const char* layout) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, layout, &tm);
    return text;
}

// Messages that are no calls are ignored with a line in errlog.txt, but a flood of them leaves the
// first line and, once the minute is over (or the screen closes), one line that counts the others.
TEST(MqttScreen, IgnoresMessagesThatAreNoCallAndFoldsAFloodOfThem) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen screen(broker, samples(2000, 3));
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls")) << broker.log();

    const std::string kinds[] = {
        "RING 5550142",
        "{\"time\":\"2026-12-16T15:40:02+00:00\",\"number\":\"5550",
        "[\"5550142\",\"DOE JOHN\"]",
        "{\"time\":\"t\",\"number\":5550142,\"name\":\"DOE "
        "JOHN\",\"directory_name\":\"\",\"blocked\":false,\"host\":\"h\"}",
        "{\"time\":\"t\",\"number\":\"5550142\",\"name\":\"DOE "
        "JOHN\",\"directory_name\":\"\",\"blocked\":\"no\",\"host\":\"h\"}",
    };
    for (const std::string& payload : kinds) ASSERT_EQ(publish(broker, payload), 0) << payload;
    // A thousand more, in one go.
    std::vector<std::string> args = broker.clientArgs();
    args.insert(args.end(), {"-q", "1", "-t", "ringvane/call", "-l"});
    test::ChildProcess flood("/usr/bin/mosquitto_pub", args, test::ChildSetup{{}, {}, {}, true});
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "junk " + std::to_string(i) + "\n";
    ASSERT_TRUE(flood.send(lines));
    flood.closeInput();
    ASSERT_EQ(flood.waitForExit(kPatience), 0);
    // A valid call after them: once it is logged, every message before it has been handled.
    const std::time_t from = std::time(nullptr);
    ASSERT_EQ(
        publish(broker, callObject(stampAt(from, "%Y-%m-%dT%H:%M:%S+00:00"), "5550142", "DOE JOHN", "")),
        0);
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();
    const std::string stamp = stampOf(screen.log(), stampsBetween(kLogStamp, from, std::time(nullptr)));
    EXPECT_EQ(screen.log(), stamp + "John at home       5550142    DOE JOHN [Far away]\n");

    const std::string first = "MQTT message on ringvane/call ignored: it is no call (not JSON)\n";
    EXPECT_EQ(withoutStamps(screen.errlog()), first);
    ASSERT_TRUE(screen.close());
    EXPECT_EQ(withoutStamps(screen.errlog()),
              first + "... 1,004 more like this within a minute (MQTT messages ignored)\n");
}

// A call left retained on the call topic comes again at every subscription: at every reconnection,
// and at every start. It is announced once (a call that rang long ago, as missed), and never again.
TEST(MqttScreen, ARetainedCallIsAnnouncedAtMostOnce) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    ASSERT_EQ(publishTo(broker, "ringvane/call",
                        callObject("2026-01-02T03:04:05+00:00", "5550142", "DOE JOHN", ""), true),
              0);
    Screen screen(broker, samples(2000, 3));
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();
    for (int round = 0; round < 2; ++round) {
        const std::size_t before = broker.log().size();
        broker.stop();
        broker.start();
        ASSERT_TRUE(broker.ready()) << broker.log();
        ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls", before)) << broker.log();
    }
    ASSERT_TRUE(screen.close());
    const std::size_t before = broker.log().size();
    screen.reopen();
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls", before)) << broker.log();
    // A live call after it all: once it is logged, the retained one has come each time.
    const std::time_t from = std::time(nullptr);
    ASSERT_EQ(publish(broker,
                      callObject(stampAt(from, "%Y-%m-%dT%H:%M:%S+00:00"), "5550199", "ROE", "live:1")),
              0);
    ASSERT_TRUE(screen.waitForLines(2)) << screen.errlog();
    const std::string stamp = stampOf(screen.log().substr(screen.log().find('\n') + 1),
                                      stampsBetween(kLogStamp, from, std::time(nullptr)));
    EXPECT_EQ(screen.log(),
              "01/02 03:04 John at home       5550142    DOE JOHN(Missed Call) [Far away]\n" + stamp +
                  std::string(19, ' ') + "5550199    ROE [Far away]\n");
}

// Two screens on one machine (one host name, one user) make client ids apart, and each hears every
// call; neither takes the other's session.
TEST(MqttScreen, TwoScreensOnOneHostEachGetEveryCall) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen first(broker, samples(2000, 3)), second(broker, samples(2000, 4));
    const std::string firstId = clientIdOf(first.site), secondId = clientIdOf(second.site);
    EXPECT_NE(firstId, secondId);
    EXPECT_TRUE(firstId.starts_with(kCopyClient + hostName() + "-")) << firstId;
    ASSERT_TRUE(broker.waitForSubscriber(firstId, "ringvane/calls")) << broker.log();
    ASSERT_TRUE(broker.waitForSubscriber(secondId, "ringvane/calls")) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }));

    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(copy.call(kCallFixtures[static_cast<std::size_t>(n)], n + 1)) << copy.log();
    const std::vector<std::string> numbers = {"5550142", "5550199", "8005550123"};
    for (Screen* s : {&first, &second}) {
        ASSERT_TRUE(s->waitForLines(3)) << s->log() << s->errlog();
        EXPECT_EQ(numbersIn(s->log()), numbers);
        EXPECT_EQ(s->errlog(), "");
    }
}

// A screen given another topic hears the new one alone: neither what its session on the broker kept
// of the old topic while it was closed, nor what comes there later.
TEST(MqttScreen, ATopicChangeStopsTheOldTopic) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen screen(broker, samples(2000, 3), "MqttTopic\t\t= \"ringvane/home\"\n");
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/home/calls")) << broker.log();
    ASSERT_TRUE(screen.close());
    const std::string now = stampAt(std::time(nullptr), "%Y-%m-%dT%H:%M:%S+00:00");
    ASSERT_EQ(
        publishTo(broker, "ringvane/home/call", callObject(now, "5550001", "KEPT", "home:1"), false), 0);

    const std::size_t before = broker.log().size();
    screen.reopen(screenSetup(broker.url()) + "MqttTopic\t\t= \"ringvane/office\"\n");
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/office/calls", before)) << broker.log();
    ASSERT_EQ(
        publishTo(broker, "ringvane/home/call", callObject(now, "5550002", "LATER", "home:2"), false),
        0);
    ASSERT_EQ(publishTo(broker, "ringvane/office/call", callObject(now, "5550003", "OFFICE", "office:1"),
                        false),
              0);
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(numbersIn(screen.log()), std::vector<std::string>{"5550003"}) << screen.log();
    const std::string state = readFile(screen.site.work() / "mqtt-state.txt");
    EXPECT_EQ(state.find("subscribed ringvane/home"), std::string::npos) << state;
    EXPECT_NE(state.find("subscribed ringvane/office/call\n"), std::string::npos) << state;
}

// A screen may hear several lines through '+' or '#' (each only as a whole level, '#' last); a topic
// a broker would refuse is refused at start with a line in errlog.txt, and nothing is subscribed.
TEST(MqttScreen, WildcardsHearEveryLineAndAMisplacedOneIsRefused) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen plus(broker, samples(100, 1), "MqttTopic\t\t= \"ringvane/+\"\n");
    Screen hash(broker, samples(100, 2), "MqttTopic\t\t= \"ringvane/#\"\n");
    Screen wrong(broker, samples(100, 3), "MqttTopic\t\t= \"ringvane/#/home\"\n");
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/+/calls")) << broker.log();
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/#")) << broker.log();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return !wrong.errlog().empty(); }));
    EXPECT_EQ(
        withoutStamps(wrong.errlog()),
        "MqttTopic \"ringvane/#/home\" is no topic a broker takes ('#' may only stand alone as its last "
        "level, and '+' only alone as a level): no calls are heard\n");

    const std::string now = stampAt(std::time(nullptr), "%Y-%m-%dT%H:%M:%S+00:00");
    ASSERT_EQ(
        publishTo(broker, "ringvane/home/call", callObject(now, "5550001", "HOME", "home:1"), false), 0);
    ASSERT_EQ(publishTo(broker, "ringvane/office/call", callObject(now, "5550002", "OFFICE", "office:1"),
                        false),
              0);
    for (Screen* s : {&plus, &hash}) {
        ASSERT_TRUE(s->waitForLines(2)) << s->log() << s->errlog();
        EXPECT_EQ(numbersIn(s->log()), (std::vector<std::string>{"5550001", "5550002"}));
    }
    EXPECT_EQ(wrong.log(), "");
}

// A screen that was closed while calls came logs them when it is back, each with the time its phone
// rang and its line, as missed (MqttMissedAfter = 1): none of them rings.
TEST(MqttScreen, AScreenThatWasAwayLogsMissedCallsWithTheirRingTime) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    const std::vector<int16_t> door = samples(5512, 3);
    Screen screen(broker, door, "MqttMissedAfter\t= 1\n");
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls")) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }));

    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(copy.call("unlisted_named_call.txt", 1)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();
    ASSERT_TRUE(screen.close());
    Subscriber sub(broker, "call-reader", "ringvane/call", 2, 60);
    ASSERT_TRUE(broker.waitForSubscriber("call-reader", "ringvane/call")) << broker.log();
    ASSERT_TRUE(copy.call("listed_call.txt", 2)) << copy.log();
    ASSERT_TRUE(copy.call("blocked_call.txt", 3)) << copy.log();
    const std::string published = sub.result();
    std::this_thread::sleep_for(2s);

    screen.reopen();
    ASSERT_TRUE(screen.waitForLines(3)) << screen.log() << screen.errlog();
    // Another copy's call that rang long before, to show whose time the stamp is.
    ASSERT_EQ(publish(broker, callObject("2026-01-02T03:04:05+00:00", "5550100", "", "far:1")), 0);
    ASSERT_TRUE(screen.waitForLines(4)) << screen.log() << screen.errlog();

    const std::string log = screen.log();
    const std::vector<std::string> stamps = stampsBetween(kLogStamp, from, std::time(nullptr));
    const std::string line = " [" + hostName() + "]\n";
    // The stamps of the missed calls are those of the times they were published with.
    auto stampOfTime = [&](int n) {
        for (const std::string& s : stamps)
            if (timeOf(published, n).size() >= 16 && s == timeOf(published, n).substr(5, 2) + "/" +
                                                              timeOf(published, n).substr(8, 2) + " " +
                                                              timeOf(published, n).substr(11, 5) + " ")
                return s;
        return std::string("(no stamp of ") + timeOf(published, n) + ") ";
    };
    EXPECT_EQ(log, stampOfLine(log, 0, stamps) + std::string(19, ' ') + "5550199    ROE RICHARD" + line +
                       stampOfTime(0) + "John at home       5550142    DOE JOHN(Missed Call)" + line +
                       stampOfTime(1) + std::string(19, ' ') +
                       "8005550123 SALES(Call Blocked)(Missed Call)" + line + "01/02 03:04" +
                       std::string(20, ' ') + "5550100    (Missed Call) [Far away]\n");
    EXPECT_EQ(readFile(screen.site.sink()), "") << "a missed call rang";
}

}  // namespace
}  // namespace rv::e2e
