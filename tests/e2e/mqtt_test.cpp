// Calls over MQTT, through the whole program: what a publishing copy sends (held against Home
// Assistant's rules), a screen announcing what it hears, outages of the broker (a crash included),
// the password file and TLS. The screens' own cases are in mqtt_screen_test.cpp.
// A copy with a modem and a broker runs every worker thread, so the threads' names are looked at
// here too.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/mqtt_e2e.h"
#include "mqtt/ha_rules.h"
#include "test_pki.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MqttPublishing, EachCallGoesOutWithItsFieldsAndWhatHomeAssistantReadsIsRetainedByItsRules) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }))
        << broker.log() << copy.errlog();

    Subscriber sub(broker, "call-reader", "ringvane/call", 3, 60);
    ASSERT_TRUE(broker.waitForSubscriber("call-reader", "ringvane/call")) << broker.log();
    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(copy.call("listed_call.txt", 1)) << copy.log();
    // A caller the directory blocks, in the same call: a line and a publication of its own.
    ASSERT_TRUE(copy.call("blocked_call.txt", 2)) << copy.log();
    ASSERT_TRUE(copy.modem->play("unlisted_named_call.txt"));
    const std::string out = sub.result();
    const std::time_t to = std::time(nullptr);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(isTimeBetween(timeOf(out, i), from, to)) << out;
    const std::string id = clientIdOf(copy.site);
    EXPECT_EQ(withIdsOf(out, id),
              callLine(timeOf(out, 0), "5550142", "DOE JOHN", "Doe, John", false) +
                  callLine(timeOf(out, 1), "8005550123", "SALES", "Sales line", true) +
                  callLine(timeOf(out, 2), "5550199", "ROE RICHARD", "", false));
    EXPECT_EQ(copy.errlog(), "");

    // The last caller stays for Home Assistant's sensor, in words; the last calls for any screen.
    const std::string host = hostName();
    EXPECT_TRUE(waitUntil(kPatience, [&] {
        return retained(broker, "ringvane/last_call").find("ROE") != std::string::npos;
    }));
    const std::string lastCall = retained(broker, "ringvane/last_call");
    EXPECT_EQ(withIdsOf(lastCall, id), "ringvane/last_call {\"caller\":\"ROE RICHARD\",\"time\":\"" +
                                           timeOf(out, 2) +
                                           "\",\"number\":\"5550199\",\"caller_name\":\"ROE "
                                           "RICHARD\",\"directory_name\":\"\",\"blocked\":false,"
                                           "\"line\":\"" +
                                           host + "\",\"host\":\"" + host + "\",\"id\":\"ID\"}\n");
    EXPECT_EQ(occurrences(retained(broker, "ringvane/calls"), "\"id\":\"" + id + ":"), 3);

    // Everything Home Assistant is handed keeps its rules: the discovery as the broker keeps it, a
    // call (its event), the last call, and the topics the broker holds retained.
    Subscriber configs(broker, "config-reader", "homeassistant/#", 2, 5);
    test::HaMessages ha;
    const std::string configText = configs.result();
    for (std::size_t at = 0; at < configText.size();) {
        const std::size_t blank = configText.find(' ', at), end = configText.find('\n', at);
        ha.discovery.push_back(
            {configText.substr(at, blank - at), configText.substr(blank + 1, end - blank - 1)});
        at = end + 1;
    }
    ASSERT_EQ(ha.discovery.size(), 2u) << configText;
    ha.callTopic = "ringvane/call";
    ha.call = out.substr(out.find('{'), out.find('\n') - out.find('{'));
    ha.lastCalls = {lastCall.substr(lastCall.find('{'), lastCall.size() - lastCall.find('{') - 1)};
    for (const std::string& topic : {ha.discovery[0].topic, ha.discovery[1].topic,
                                     std::string("ringvane/status"), std::string("ringvane/calls"),
                                     std::string("ringvane/last_call"), std::string("ringvane/call")})
        if (retained(broker, topic) != "Timed out\n") ha.retainedTopics.push_back(topic);
    EXPECT_EQ(ha.retainedTopics.size(), 5u) << "the calls themselves are not retained";
    std::string problems;
    for (const std::string& p : test::haProblems(ha)) problems += p + "\n";
    EXPECT_EQ(problems, "");

    // A clean close says goodbye itself.
    copy.monitor->process().signal(SIGTERM);
    ASSERT_EQ(copy.monitor->process().waitForExit(kPatience), 0) << copy.monitor->output();
    EXPECT_EQ(retained(broker, "ringvane/status"), "ringvane/status offline\n");
}

// A German modem's Latin-1 name is read by the one text rule: UTF-8 in log.txt and in the payload.
TEST(MqttPublishing, ALatin1NameFromTheModemIsLoggedAndPublishedAsUtf8) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    Subscriber sub(broker, "latin1-reader", "ringvane/call", 1, 60);
    ASSERT_TRUE(broker.waitForSubscriber("latin1-reader", "ringvane/call")) << broker.log();
    ASSERT_TRUE(copy.call("latin1_named_call.txt", 1)) << copy.log();
    const std::string out = sub.result();
    const std::string utf8 = "M\xC3\x9CLLER J\xC3\x96RG";
    EXPECT_EQ(withIdsOf(out, clientIdOf(copy.site)), callLine(timeOf(out, 0), "5550188", utf8, "", false));
    const std::string log = copy.log();
    ASSERT_GT(log.size(), 12u) << log;
    EXPECT_EQ(log.substr(12), std::string(19, ' ') + "5550188" + std::string(4, ' ') + utf8 + "\n");
    EXPECT_EQ(copy.errlog(), "");
}

TEST(MqttScreen, AnnouncesEachPublishedCallThroughItsOwnNamesWithoutAModem) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    const std::vector<int16_t> door = samples(5512, 3);
    Screen screen(broker, door);
    ASSERT_TRUE(screen.wrote);
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls")) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }));

    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(copy.call("listed_call.txt", 1)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(1)) << screen.monitor->output() << screen.errlog();
    EXPECT_EQ(readFile(screen.site.sink()), asBytes(door)) << "the screen's own sound for its own name";
    ASSERT_TRUE(copy.call("blocked_call.txt", 2)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(2)) << screen.monitor->output() << screen.errlog();
    const std::string log = screen.log();
    const std::vector<std::string> stamps = stampsBetween(kLogStamp, from, std::time(nullptr));

    // Its own name for John; the Sales line, unknown to it, with the publisher's hang-up noted; each
    // with the line it rang on.
    const std::string line = " [" + hostName() + "]\n";
    EXPECT_EQ(log, stampOfLine(log, 0, stamps) + "John at home       5550142    DOE JOHN" + line +
                       stampOfLine(log, 1, stamps) + std::string(19, ' ') +
                       "8005550123 SALES(Call Blocked)" + line);
    EXPECT_EQ(screen.errlog(), "") << "no modem, and no complaint about one";
    EXPECT_EQ(readFile(screen.site.sink()), asBytes(door)) << "no sound for an unlisted caller without ring waves";
    EXPECT_FALSE(fs::exists(screen.site.work() / "modem"));

    // A publishing copy that vanishes is marked offline by the broker (its last will); the screen,
    // which publishes nothing, does not mark it online again.
    copy.monitor.reset();
    EXPECT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status offline\n"; }))
        << broker.log();
}

TEST(MqttOutage, CallsMadeWhileTheBrokerIsAwayReachTheScreenWhenItReturns) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen screen(broker, samples(2000, 3));
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls")) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }));

    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(copy.call("listed_call.txt", 1)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();

    broker.stop();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return copy.errlog().find("cannot be reached") != std::string::npos; }));
    ASSERT_TRUE(copy.call("unlisted_named_call.txt", 2)) << copy.log();
    ASSERT_TRUE(copy.call("blocked_call.txt", 3)) << copy.log();
    broker.start();
    ASSERT_TRUE(broker.ready()) << broker.log();
    ASSERT_TRUE(screen.waitForLines(3)) << screen.log() << screen.errlog() << copy.errlog() << broker.log();
    const std::string log = screen.log();
    const std::vector<std::string> stamps = stampsBetween(kLogStamp, from, std::time(nullptr));
    auto at = [&](int line) { return stampOfLine(log, line, stamps); };
    const std::string line = " [" + hostName() + "]\n";
    EXPECT_EQ(log, at(0) + "John at home       5550142    DOE JOHN" + line + at(1) +
                       std::string(19, ' ') + "5550199    ROE RICHARD" + line + at(2) +
                       std::string(19, ' ') + "8005550123 SALES(Call Blocked)" + line);
    const std::string url = broker.url();
    EXPECT_EQ(withoutStamps(copy.errlog()),
              "MQTT broker " + url + " cannot be reached: the connection was lost. Ringvane tries again, at "
              "least every 1 s, and keeps the calls for it meanwhile\n"
              "MQTT broker " + url + " reached again\n");
}

// A broker that crashes keeps nothing: neither the screen's session nor what it had not yet handed
// on. The publishing copy hands its last calls to the broker again when it is back, and the screen
// announces each call it has not announced yet: every call once, none twice.
TEST(MqttOutage, AScreenThroughABrokerCrashLogsEveryCallExactlyOnce) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    // The screen waits up to 8 s between attempts, the publishing copy 1 s: the copy is back first
    // and sends the calls it kept while the screen has no session on the broker to take them.
    Screen screen(broker, samples(2000, 3), "MqttRetryMax\t= 8\n");
    ASSERT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls")) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }));

    std::vector<std::string> numbers;
    auto place = [&](int n) {
        const std::string& fixtureName =
            kCallFixtures[static_cast<std::size_t>(n) % kCallFixtures.size()];
        numbers.push_back(n % 3 == 0 ? "5550142" : n % 3 == 1 ? "5550199" : "8005550123");
        return copy.call(fixtureName, n + 1);
    };
    ASSERT_TRUE(place(0) && place(1)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(2)) << screen.errlog();

    broker.kill();
    ASSERT_TRUE(waitUntil(kPatience,
                          [&] { return copy.errlog().find("cannot be reached") != std::string::npos; }));
    ASSERT_TRUE(place(2) && place(3)) << copy.log();
    broker.start();
    ASSERT_TRUE(broker.ready()) << broker.log();
    ASSERT_TRUE(screen.waitForLines(4))
        << screen.log() << screen.errlog() << copy.errlog() << broker.log();
    ASSERT_TRUE(place(4)) << copy.log();
    ASSERT_TRUE(screen.waitForLines(5)) << screen.log() << screen.errlog();
    // Anything sent twice would come within a few seconds.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(numbersIn(screen.log()), numbers) << screen.log();
    EXPECT_EQ(screen.errlog().find("ignored"), std::string::npos) << screen.errlog();
}

TEST(MqttPassword, OnlyAFileReadableByTheUserAloneIsSent) {
    Broker broker("allow_anonymous false\npassword_file PASSWORDS\n");
    // mosquitto reads its password file when it starts: the file is made, then the broker started again.
    {
        test::ChildProcess make("/usr/bin/mosquitto_passwd",
                                {"-b", "-c", (broker.dir() / "PASSWORDS").string(), "alice", "s3cret"});
        ASSERT_EQ(make.waitForExit(kPatience), 0);
    }
    broker.stop();
    broker.start();
    ASSERT_TRUE(broker.ready()) << broker.log();
    broker.useLogin("alice", "s3cret");

    struct Case {
        const char* what;
        mode_t mode;
        std::string errlog;  // without stamps
        std::string status;  // what a fresh reader is handed of ringvane/status
    };
    const std::string url = broker.url();
    const Case cases[] = {
        {"the user's alone", 0600, "", "ringvane/status online\n"},
        {"readable by the group", 0640,
         "MqttPasswordFile secret.txt is refused: it may be read by others (mode 0640). Ringvane connects to the "
         "broker without a password; the file must be yours and readable by you alone (chmod 600)\n"
         "MQTT broker " + url + " cannot be reached: refused the connection: Connection Refused: not authorised. "
         "Ringvane tries again, at least every 1 s, and keeps the calls for it meanwhile\n",
         "Timed out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishingCopy copy(broker, "MqttUser\t\t= \"alice\"\nMqttPasswordFile\t= \"secret.txt\"\n",
                            [&](const ProgramSite& site) {
                                site.write("secret.txt", "s3cret\n");
                                ::chmod((site.work() / "secret.txt").c_str(), c.mode);
                            });
        ASSERT_TRUE(copy.ready()) << copy.monitor->output();
        if (c.errlog.empty()) {
            ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == c.status; }))
                << copy.errlog();
        } else {
            ASSERT_TRUE(waitUntil(kPatience, [&] { return occurrences(copy.errlog(), "\n") >= 2; }));
            EXPECT_EQ(retained(broker, "ringvane/status"), c.status);
        }
        EXPECT_EQ(withoutStamps(copy.errlog()), c.errlog);
        EXPECT_EQ(copy.errlog().find("s3cret"), std::string::npos);
        copy.monitor.reset();
        // The next case starts from no retained status.
        ASSERT_EQ(publishTo(broker, "ringvane/status", "", true), 0);
    }
}

// Every thread of a copy with a modem and a broker goes by a name of its own, as top -H and gdb show
// it: each worker once, and none but the main thread by the program's name.
TEST(MonitorThreads, EachGoesByANameOfItsOwn) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    const std::string online = "ringvane/status online\n";
    ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == online; }))
        << copy.errlog();

    const pid_t pid = copy.monitor->process().pid();
    std::map<std::string, int> ours;
    int unnamed = 0;
    for (const auto& [tid, name] : test::threadNames(pid)) {
        if (tid == pid) {
            EXPECT_EQ(name, "ringvane");
            continue;
        }
        if (name == "ringvane") ++unnamed;
        if (name.starts_with("rv-")) ++ours[name];
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a background thread of its own, which keeps the program's name.
    EXPECT_LE(unnamed, 1) << "threads without a name of their own";
#else
    EXPECT_EQ(unnamed, 0) << "threads without a name of their own";
#endif
    const std::map<std::string, int> expected = {
        {"rv-control", 1}, {"rv-modem", 1}, {"rv-mqtt", 1}, {"rv-scheduler", 1}, {"rv-serial", 1}};
    EXPECT_EQ(ours, expected);
}

// mqtts:// with a CA the test makes: a broker whose certificate the CA signed for its name is reached;
// another CA, or another name for the broker, is refused with the reason in errlog.txt.
TEST(MqttTls, OnlyABrokerWithACertificateOfTheTrustedCaForItsNameIsReached) {
    test::TestPki pki;
    ASSERT_TRUE(pki.ok());
    Broker broker("allow_anonymous true\n" + pki.listener("server"));
    ASSERT_TRUE(broker.ready()) << broker.log();
    const std::string port = std::to_string(broker.port());
    struct Case {
        const char* what;
        std::string url;
        std::string ca;
        std::string failure;  // empty: reached
    };
    const Case cases[] = {
        {"trusted", "mqtts://localhost:" + port, pki.ca().string(), ""},
        {"untrusted", "mqtts://localhost:" + port, pki.otherCa().string(),
         "its certificate is not signed by a CA Ringvane trusts (MqttCaFile names the one to trust)"},
        {"wrong host", "mqtts://127.0.0.1:" + port, pki.ca().string(),
         "its certificate is not made out to 127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = broker.log().size();
        Screen screen(broker, samples(100, 1), "MqttCaFile\t\t= \"" + c.ca + "\"\n", c.url);
        if (c.failure.empty()) {
            EXPECT_TRUE(broker.waitForSubscriber(kCopyClient, "ringvane/calls", before)) << broker.log();
            EXPECT_EQ(screen.errlog(), "");
        } else {
            ASSERT_TRUE(waitUntil(kPatience, [&] { return !screen.errlog().empty(); }));
            EXPECT_EQ(withoutStamps(screen.errlog()),
                      "MQTT broker " + c.url + " cannot be reached: " + c.failure +
                          ". Ringvane tries again, at least every 1 s\n");
            EXPECT_EQ(broker.log().find("New client connected", before), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace rv::e2e
