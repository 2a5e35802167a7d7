#pragma once
// What the end-to-end tests of calls over MQTT share: a real mosquitto broker started by each case on
// a free loopback port, build/ringvane offscreen with the simulated modem as the copy that publishes,
// build/ringvane without a modem as a screen, and mosquitto_sub and mosquitto_pub as any other client
// of the broker. MqttRetryMax = 1 keeps the reconnections at one a second.

#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "mosquitto_broker.h"
#include "mqtt/link_test_support.h"

namespace rv::e2e {

using test::Broker;
using test::readFile;
using test::retained;
using test::Subscriber;
using test::waitUntil;
using test::withoutStamps;

inline std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

inline int publishTo(const Broker& broker, const std::string& topic, const std::string& payload,
                     bool retain) {
    std::vector<std::string> args = broker.clientArgs();
    args.insert(args.end(), {"-q", "1", "-t", topic, "-m", payload});
    if (retain) args.push_back("-r");
    test::ChildProcess pub("/usr/bin/mosquitto_pub", args);
    return pub.waitForExit(kPatience);
}

inline int publish(const Broker& broker, const std::string& payload) {
    return publishTo(broker, "ringvane/call", payload, false);
}

// A call object as another copy (or anything else) would publish it.
inline std::string callObject(const std::string& time, const std::string& number,
                              const std::string& name, const std::string& id,
                              const std::string& line = "Far away") {
    std::string object =
        "{\"time\":\"" + time + "\",\"number\":\"" + number + "\",\"name\":\"" + name +
        "\",\"directory_name\":\"\",\"blocked\":false,\"host\":\"elsewhere\",\"line\":\"" + line + "\"";
    if (!id.empty()) object += ",\"id\":\"" + id + "\"";
    return object + "}";
}

inline std::string brokerSetup(const std::string& url) {
    return "MqttBroker\t\t= \"" + url + "\"\nMqttRetryMax\t= 1\n";
}

inline std::string publisherSetup(const Broker& broker) {
    return "Port\t\t\t= \"./modem\"\n"
           "LockDir\t\t= \".\"\n"
           "ModemInitString\t= \"AT\"\n"
           "Pager\t\t\t= Disabled\n" +
           brokerSetup(broker.url());
}

inline std::string screenSetup(const std::string& url) {
    return "Port\t\t\t= \"\"\n"
           "Pager\t\t\t= Enabled\n"
           "PagerSchAtOverride\t= Enabled\n" +
           brokerSetup(url);
}

inline const std::string kPublisherNames =
    "[Doe, John]\n"
    "PhoneNumber\t\t= \"555014?\"\n"
    "\n"
    "[Sales line]\n"
    "PhoneNumber\t\t= \"800???????\"\n"
    "BlockCall\t\t= Enabled\n";

// The screen's own directory: its own name and sound for John Doe, and no Sales line.
inline const std::string kScreenNames =
    "[John at home]\n"
    "PhoneNumber\t\t= \"5550142\"\n"
    "WaveFile\t\t= \"door.wav\"\n";

// The fixtures of three calls from different callers: played one after the other, each is a caller
// of its own (a caller repeated within one call would be the same caller again).
inline const std::vector<std::string> kCallFixtures = {"listed_call.txt", "unlisted_named_call.txt",
                                                       "blocked_call.txt"};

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

// A copy without a modem, hearing `url` (the broker's own by default); `moreSetup` after its settings.
struct Screen {
    Screen(const Broker& broker, const std::vector<int16_t>& door, const std::string& moreSetup = "",
           const std::string& url = "") {
        site.write("SETUP.INI", screenSetup(url.empty() ? broker.url() : url) + moreSetup);
        site.write("NAME.INI", kScreenNames);
        wrote = writeWave(site.work() / "wav/door.wav", door);
        monitor = std::make_unique<Monitor>(site);
    }
    std::string log() const { return readFile(site.work() / "log.txt"); }
    std::string errlog() const { return readFile(site.work() / "errlog.txt"); }
    bool waitForLines(int lines) const {
        return waitUntil(kPatience, [&] { return occurrences(log(), "\n") >= lines; });
    }
    // Ends the screen as its user would; true when it ended.
    bool close() {
        monitor->process().signal(SIGTERM);
        const bool ended = monitor->process().waitForExit(kPatience) == 0;
        monitor.reset();
        return ended;
    }
    // Starts it again in the same folder, with `setup` as its SETUP.INI when given.
    void reopen(const std::string& setup = "") {
        if (!setup.empty()) site.write("SETUP.INI", setup);
        monitor = std::make_unique<Monitor>(site);
    }

    ProgramSite site;
    bool wrote = false;
    std::unique_ptr<Monitor> monitor;
};

// Every client id a copy makes starts so: a screen is known by it among mosquitto_sub's clients.
inline const std::string kCopyClient = "ringvane-";

// The client id a copy made and keeps in its working folder, once it has one.
inline std::string clientIdOf(const ProgramSite& site) {
    std::string id;
    waitUntil(kPatience, [&] {
        const std::string state = readFile(site.work() / "mqtt-state.txt");
        const std::size_t at = state.find("client-id ");
        if (at == std::string::npos) return false;
        id = state.substr(at + 10, state.find('\n', at) - at - 10);
        return true;
    });
    return id;
}

// `text` with every call id of the copy `clientId` made "ID".
inline std::string withIdsOf(const std::string& text, const std::string& clientId) {
    return std::regex_replace(text, std::regex("\"id\":\"" + clientId + ":[0-9]+\""), "\"id\":\"ID\"");
}

// The time stamp the `line`th line (from 0) of `log` starts with, one of `stamps`.
inline std::string stampOfLine(const std::string& log, int line,
                               const std::vector<std::string>& stamps) {
    std::size_t at = 0;
    for (int i = 0; i < line && at < log.size(); ++i) at = log.find('\n', at) + 1;
    return stampOf(std::string_view(log).substr(std::min(at, log.size())), stamps);
}

// The call object a copy on this machine publishes, its id made "ID"; `time` as it was sent.
inline std::string callLine(const std::string& time, const std::string& number, const std::string& name,
                            const std::string& directoryName, bool blocked) {
    return "ringvane/call {\"time\":\"" + time + "\",\"number\":\"" + number + "\",\"name\":\"" + name +
           "\",\"directory_name\":\"" + directoryName +
           "\",\"blocked\":" + (blocked ? "true" : "false") + ",\"host\":\"" + hostName() +
           "\",\"line\":\"" + hostName() + "\",\"id\":\"ID\",\"event_type\":\"" +
           (blocked ? "blocked" : "call") + "\"}\n";
}

// The "time" of the `n`th message in mosquitto_sub's output.
inline std::string timeOf(const std::string& output, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n && at != std::string::npos; ++i)
        at = output.find("{\"time\":\"", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
    at += 9;
    return output.substr(at, output.find('"', at) - at);
}

// An ISO 8601 UTC time (the monitor runs with TZ=UTC) from `from` to `to`, seconds included.
inline bool isTimeBetween(const std::string& iso, std::time_t from, std::time_t to) {
    for (std::time_t t = from; t <= to; ++t) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
        if (iso == buf) return true;
    }
    return false;
}

// The numbers of the calls in a log.txt, one after the other (the 11-character column after the name).
inline std::vector<std::string> numbersIn(const std::string& log) {
    std::vector<std::string> numbers;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        if (line.size() > 31) numbers.push_back(line.substr(31, line.find(' ', 31) - 31));
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return numbers;
}

}  // namespace rv::e2e
