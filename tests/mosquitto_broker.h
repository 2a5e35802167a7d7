#pragma once
// A real mosquitto broker for tests, started on a free loopback port in a folder of its own, and
// mosquitto_sub as a client that records what it is handed. The broker's own log (connections and
// subscriptions) tells a test when a client has subscribed, so no test sleeps in the hope of it.
// Runs as the test's own user (no privileges dropped), so that it can write its folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace rv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr auto kBrokerPatience = 20s;

// A TCP port on 127.0.0.1 that nothing listens on now.
inline int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// mosquitto on 127.0.0.1:<port>, its log (connections and subscriptions) in its folder. Started
// again on the same port and with the same saved sessions after a stop.
class Broker {
public:
    // Started at once unless `startNow` is false (a client may be started first, to find no broker).
    explicit Broker(std::string access = "allow_anonymous true\n", bool startNow = true) : port_(freePort()) {
        const passwd* me = ::getpwuid(::geteuid());
        writeFile(dir_.path() / "mosquitto.conf",
                        "listener " + std::to_string(port_) + " 127.0.0.1\n"
                        "user " + std::string(me ? me->pw_name : "root") + "\n"
                        "log_dest file " + logFile().string() + "\nlog_type subscribe\nlog_type information\nlog_type notice\n"
                        "persistence true\npersistence_location " + dir_.path().string() + "/\n" +
                        access);
        if (startNow) start();
    }

    void start() {
        const std::size_t before = log().size();
        process_ = std::make_unique<ChildProcess>(
            "/usr/sbin/mosquitto", std::vector<std::string>{"-c", (dir_.path() / "mosquitto.conf").string()},
            ChildSetup{dir_.path(), {}, dir_.path() / "broker.out", false});
        ready_ = waitUntil(kBrokerPatience, [&] { return log().find(" running", before) != std::string::npos; });
    }

    // Ends it as an administrator would (its sessions are saved), and waits until it has gone.
    void stop() { end(SIGTERM); }
    // Ends it as a crash would: nothing is saved, so it starts again without sessions or retained
    // messages.
    void kill() { end(SIGKILL); }

    bool ready() const { return ready_; }
    int port() const { return port_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    const fs::path& dir() const { return dir_.path(); }
    std::string log() const { return readFile(logFile()); }

    // Waits until a client whose id starts with `client` has subscribed to `topic`, after the log's
    // first `from` bytes.
    bool waitForSubscriber(const std::string& client, const std::string& topic,
                           std::size_t from = 0) const {
        return waitUntil(kBrokerPatience, [&] {
            const std::string text = log();
            for (std::size_t at = text.find(": " + client, from); at != std::string::npos;
                 at = text.find(": " + client, at + 1)) {
                const std::size_t end = text.find('\n', at);
                if (std::string_view(text).substr(at, end - at).ends_with(" 1 " + topic)) return true;
            }
            return false;
        });
    }

    std::vector<std::string> clientArgs() const {
        std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(port_)};
        if (!user_.empty()) args.insert(args.end(), {"-u", user_, "-P", password_});
        return args;
    }
    // mosquitto_sub and mosquitto_pub log in from now on.
    void useLogin(std::string user, std::string password) {
        user_ = std::move(user);
        password_ = std::move(password);
    }

private:
    fs::path logFile() const { return dir_.path() / "broker.log"; }

    void end(int signal) {
        if (!process_) return;
        process_->signal(signal);
        process_->waitForExit(kBrokerPatience);
    }

    TempDir dir_{false};
    int port_;
    bool ready_ = false;
    std::string user_, password_;
    std::unique_ptr<ChildProcess> process_;
};

// mosquitto_sub -v for `count` messages of `topic`, at most `seconds` long.
class Subscriber {
public:
    Subscriber(const Broker& broker, const std::string& id, const std::string& topic, int count, int seconds)
        : out_(dir_.path() / "out.txt") {
        std::vector<std::string> args = broker.clientArgs();
        args.insert(args.end(), {"-i", id, "-q", "1", "-v", "-t", topic, "-C", std::to_string(count), "-W",
                                 std::to_string(seconds)});
        process_ = std::make_unique<ChildProcess>("/usr/bin/mosquitto_sub", args,
                                                        ChildSetup{dir_.path(), {}, out_, false});
    }
    // What it printed once it has ended (all its messages, or its time is up).
    std::string result() {
        process_->waitForExit(kBrokerPatience + 40s);
        return readFile(out_);
    }

private:
    TempDir dir_{false};
    fs::path out_;
    std::unique_ptr<ChildProcess> process_;
};

// What a fresh client is handed of `topic` at once: its retained message, or nothing.
inline std::string retained(const Broker& broker, const std::string& topic) {
    Subscriber sub(broker, "retained-reader", topic, 1, 2);
    return sub.result();
}

}  // namespace rv::test
