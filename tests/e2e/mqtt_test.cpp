// Calls over MQTT, through the whole program: a real mosquitto broker started here on a free
// loopback port, build/ringvane offscreen with the simulated modem as the copy that publishes, a
// second build/ringvane without a modem as a screen, and mosquitto_sub and mosquitto_pub as any
// other client of the broker. MqttRetryMax = 1 keeps the reconnections at one a second. A copy with
// a modem and a broker runs every worker thread, so the threads' names are looked at here too.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "mosquitto_broker.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

using test::Broker;
using test::Subscriber;
using test::retained;

int publishTo(const Broker& broker, const std::string& topic, const std::string& payload, bool retain) {
    std::vector<std::string> args = broker.clientArgs();
    args.insert(args.end(), {"-q", "1", "-t", topic, "-m", payload});
    if (retain) args.push_back("-r");
    test::ChildProcess pub("/usr/bin/mosquitto_pub", args);
    return pub.waitForExit(kPatience);
}

int publish(const Broker& broker, const std::string& payload) { return publishTo(broker, "ringvane/call", payload, false); }

std::string publisherSetup(const Broker& broker) {
    return "Port\t\t\t= \"./modem\"\n"
           "LockDir\t\t= \".\"\n"
           "ModemInitString\t= \"AT\"\n"
           "Pager\t\t\t= Disabled\n"
           "MqttBroker\t\t= \"" + broker.url() + "\"\n"
           "MqttRetryMax\t= 1\n";
}

std::string screenSetup(const Broker& broker) {
    return "Port\t\t\t= \"\"\n"
           "Pager\t\t\t= Enabled\n"
           "PagerSchAtOverride\t= Enabled\n"
           "MqttBroker\t\t= \"" + broker.url() + "\"\n"
           "MqttRetryMax\t= 1\n";
}

const std::string kPublisherNames =
    "[Doe, John]\n"
    "PhoneNumber\t\t= \"555014?\"\n"
    "\n"
    "[Sales line]\n"
    "PhoneNumber\t\t= \"800???????\"\n"
    "BlockCall\t\t= Enabled\n";

// The screen's own directory: its own name and sound for John Doe, and no Sales line.
const std::string kScreenNames =
    "[John at home]\n"
    "PhoneNumber\t\t= \"5550142\"\n"
    "WaveFile\t\t= \"door.wav\"\n";

// A copy with the simulated modem, publishing to `broker`.
struct PublishingCopy {
    explicit PublishingCopy(const Broker& broker, const std::string& moreSetup = "",
                            const std::function<void(const ProgramSite&)>& prepare = {}) {
        site.write("SETUP.INI", publisherSetup(broker) + moreSetup);
        site.write("NAME.INI", kPublisherNames);
        if (prepare) prepare(site);
        modem = std::make_unique<SimulatedModem>(site);
        monitor = std::make_unique<Monitor>(site);
    }
    bool ready() const { return modem->ready() && modem->waitForReceived(kInitBytes); }
    std::string log() const { return readFile(site.work() / "log.txt"); }
    std::string errlog() const { return readFile(site.work() / "errlog.txt"); }
    // Places a call and waits until its line is in log.txt as the `lines`th line.
    bool call(const std::string& fixtureName, int lines) {
        return modem->play(fixtureName) &&
               waitUntil(kPatience, [&] { return occurrences(log(), "\n") >= lines; });
    }

    ProgramSite site;
    std::unique_ptr<SimulatedModem> modem;
    std::unique_ptr<Monitor> monitor;
};

// A copy without a modem, hearing `broker`.
struct Screen {
    Screen(const Broker& broker, const std::vector<int16_t>& door) {
        site.write("SETUP.INI", screenSetup(broker));
        site.write("NAME.INI", kScreenNames);
        wrote = writeWave(site.work() / "wav/door.wav", door);
        monitor = std::make_unique<Monitor>(site);
    }
    std::string log() const { return readFile(site.work() / "log.txt"); }
    std::string errlog() const { return readFile(site.work() / "errlog.txt"); }
    bool waitForLines(int lines) const {
        return waitUntil(kPatience, [&] { return occurrences(log(), "\n") >= lines; });
    }

    ProgramSite site;
    bool wrote = false;
    std::unique_ptr<Monitor> monitor;
};

const std::string kScreenClient = "ringvane-screen-";

// The time stamp the `line`th line (from 0) of `log` starts with, one of `stamps`.
std::string stampOfLine(const std::string& log, int line, const std::vector<std::string>& stamps) {
    std::size_t at = 0;
    for (int i = 0; i < line && at < log.size(); ++i) at = log.find('\n', at) + 1;
    return stampOf(std::string_view(log).substr(std::min(at, log.size())), stamps);
}

// The errlog's lines without their time stamps ("12-16-26 15:40  ").
std::string withoutStamps(const std::string& errlog) {
    std::string out;
    std::size_t at = 0;
    while (at < errlog.size()) {
        std::size_t end = errlog.find('\n', at);
        if (end == std::string::npos) end = errlog.size() - 1;
        out += errlog.substr(std::min(at + 16, end), end + 1 - std::min(at + 16, end));
        at = end + 1;
    }
    return out;
}

// The call object a copy on this machine publishes; `time` as it was sent.
std::string callLine(const std::string& time, const std::string& number, const std::string& name,
                     const std::string& directoryName, bool blocked) {
    return "ringvane/call {\"time\":\"" + time + "\",\"number\":\"" + number + "\",\"name\":\"" + name +
           "\",\"directory_name\":\"" + directoryName + "\",\"blocked\":" + (blocked ? "true" : "false") +
           ",\"host\":\"" + hostName() + "\"}\n";
}

// The "time" of the `n`th message in mosquitto_sub's output.
std::string timeOf(const std::string& output, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n && at != std::string::npos; ++i) at = output.find("{\"time\":\"", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
    at += 9;
    return output.substr(at, output.find('"', at) - at);
}

// An ISO 8601 UTC time (the monitor runs with TZ=UTC) from `from` to `to`, seconds included.
bool isTimeBetween(const std::string& iso, std::time_t from, std::time_t to) {
    for (std::time_t t = from; t <= to; ++t) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
        if (iso == buf) return true;
    }
    return false;
}

TEST(MqttPublishing, EachCallGoesOutWithItsFieldsAndTheStatusAndDiscoveryAreRetained) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    PublishingCopy copy(broker);
    ASSERT_TRUE(copy.ready()) << copy.monitor->output();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return retained(broker, "ringvane/status") == "ringvane/status online\n"; }))
        << broker.log() << copy.errlog();

    const std::string host = hostName();
    std::string node = "ringvane_" + host;
    for (char& c : node)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    EXPECT_EQ(retained(broker, "homeassistant/sensor/+/last_caller/config"),
              "homeassistant/sensor/" + node + "/last_caller/config "
              "{\"name\":\"Last caller\",\"unique_id\":\"" + node + "_last_caller\",\"object_id\":\"" + node +
              "_last_caller\",\"icon\":\"mdi:phone-incoming\",\"state_topic\":\"ringvane/call\","
              "\"value_template\":\"{{ value_json.directory_name or value_json.name or value_json.number }}\","
              "\"json_attributes_topic\":\"ringvane/call\",\"availability_topic\":\"ringvane/status\","
              "\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[\"" +
              node + "\"],\"name\":\"Ringvane on " + host + "\",\"manufacturer\":\"Ringvane\",\"model\":\"Caller-ID monitor\"}}\n");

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
    EXPECT_EQ(out, callLine(timeOf(out, 0), "5550142", "DOE JOHN", "Doe, John", false) +
                       callLine(timeOf(out, 1), "8005550123", "SALES", "Sales line", true) +
                       callLine(timeOf(out, 2), "5550199", "ROE RICHARD", "", false));
    EXPECT_EQ(copy.errlog(), "");

    // A clean close says goodbye itself.
    copy.monitor->process().signal(SIGTERM);
    ASSERT_EQ(copy.monitor->process().waitForExit(kPatience), 0) << copy.monitor->output();
    EXPECT_EQ(retained(broker, "ringvane/status"), "ringvane/status offline\n");
}

TEST(MqttScreen, AnnouncesEachPublishedCallThroughItsOwnNamesWithoutAModem) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    const std::vector<int16_t> door = samples(5512, 3);
    Screen screen(broker, door);
    ASSERT_TRUE(screen.wrote);
    ASSERT_TRUE(broker.waitForSubscriber(kScreenClient, "ringvane/call")) << broker.log();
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

    // Its own name for John; the Sales line, unknown to it, with the publisher's hang-up noted.
    EXPECT_EQ(log, stampOfLine(log, 0, stamps) + "John at home       5550142    DOE JOHN\n" +
                       stampOfLine(log, 1, stamps) + std::string(19, ' ') + "8005550123 SALES(Call Blocked)\n");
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
    ASSERT_TRUE(broker.waitForSubscriber(kScreenClient, "ringvane/call")) << broker.log();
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
    EXPECT_EQ(log, at(0) + "John at home       5550142    DOE JOHN\n" +
                          at(1) + std::string(19, ' ') + "5550199    ROE RICHARD\n" +
                          at(2) + std::string(19, ' ') + "8005550123 SALES(Call Blocked)\n");
    const std::string url = broker.url();
    EXPECT_EQ(withoutStamps(copy.errlog()),
              "MQTT broker " + url + " cannot be reached: the connection was lost. Ringvane tries again, at "
              "least every 1 s, and keeps the calls for it meanwhile\n"
              "MQTT broker " + url + " reached again\n");
}

TEST(MqttScreen, IgnoresMessagesThatAreNoCallWithAnErrlogLine) {
    Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    Screen screen(broker, samples(2000, 3));
    ASSERT_TRUE(broker.waitForSubscriber(kScreenClient, "ringvane/call")) << broker.log();

    struct Case {
        const char* what;
        std::string payload;
        std::string why;
    };
    const Case cases[] = {
        {"plain text", "RING 5550142", "not JSON"},
        {"cut short", "{\"time\":\"2026-12-16T15:40:02+00:00\",\"number\":\"5550", "not JSON"},
        {"an array", "[\"5550142\",\"DOE JOHN\"]", "not a JSON object"},
        {"number as a number",
         "{\"time\":\"t\",\"number\":5550142,\"name\":\"DOE JOHN\",\"directory_name\":\"\",\"blocked\":false,\"host\":\"h\"}",
         "no text \"number\""},
        {"blocked as a text",
         "{\"time\":\"t\",\"number\":\"5550142\",\"name\":\"DOE JOHN\",\"directory_name\":\"\",\"blocked\":\"no\",\"host\":\"h\"}",
         "no true or false \"blocked\""},
        {"no host", "{\"time\":\"t\",\"number\":\"5550142\",\"name\":\"\",\"directory_name\":\"\",\"blocked\":false}",
         "no text \"host\""},
    };
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_EQ(publish(broker, c.payload), 0) << c.what;
        expected += "MQTT message on ringvane/call ignored: it is no call (" + c.why + ")\n";
    }
    // A valid call after them: once it is logged, every message before it has been handled.
    const std::time_t from = std::time(nullptr);
    ASSERT_EQ(publish(broker, "{\"time\":\"2026-12-16T15:40:02+01:00\",\"number\":\"5550142\",\"name\":\"DOE JOHN\","
                              "\"directory_name\":\"Doe, John\",\"blocked\":false,\"host\":\"kitchen\",\"extra\":1}"),
              0);
    ASSERT_TRUE(screen.waitForLines(1)) << screen.errlog();
    const std::string stamp = stampOf(screen.log(), stampsBetween(kLogStamp, from, std::time(nullptr)));
    EXPECT_EQ(screen.log(), stamp + "John at home       5550142    DOE JOHN\n");
    EXPECT_EQ(withoutStamps(screen.errlog()), expected);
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
    for (const auto& [tid, name] : test::threadNames(pid)) {
        if (tid == pid) {
            EXPECT_EQ(name, "ringvane");
            continue;
        }
        EXPECT_NE(name, "ringvane") << "thread " << tid << " has no name of its own";
        if (name.starts_with("rv-")) ++ours[name];
    }
    const std::map<std::string, int> expected = {
        {"rv-control", 1}, {"rv-modem", 1}, {"rv-mqtt", 1}, {"rv-scheduler", 1}, {"rv-serial", 1}};
    EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace rv::e2e
