#pragma once
// MqttLink: this copy's connection to an MQTT broker, on a thread of its own.
//
// A copy with a modem publishes every call it announces to <prefix>/call (QoS 1, not retained), with
// an id of its own and the line's name; the last calls (the newest kRecentCalls) to <prefix>/calls
// and the last one to <prefix>/last_call (both retained, and published again at every connection, so
// that a broker that lost them in a crash has them again); its state to <prefix>/status ("online"
// retained on each connect, "offline" at a clean stop and as the broker's last will); and Home
// Assistant's discovery messages (mqtt/discovery.h). Retained messages it left under another prefix
// or node before are cleared.
//
// A copy without a modem (a screen) subscribes to <prefix>/call and <prefix>/calls with a session the
// broker keeps while it is away, and hands each call to onCall once: a call whose id it has announced
// before (QoS 1 sends a message again when unsure, the list repeats the last calls, a retained message
// comes at every subscription) is passed over. A call older than missedAfterSeconds is handed on
// marked missed. Messages that are no calls are ignored with an errlog line, folded when they come
// in a flood (log/folded_errors.h).
//
// Never in the way: callAnnounced only queues a copy and wakes the link's thread, so neither the
// modem thread nor the window ever waits for the broker. The thread alone uses libmosquitto (one
// client per connection, driven by the thread's own poll loop). A failed attempt is tried again after
// 1 s, then after twice as long each time, up to retryMaxMs. errlog.txt says once that the broker
// cannot be reached (a lost connection that comes back at the first new attempt is no outage) and
// once that it is back. A connection the broker closes within seconds, twice in a row, is most likely
// taken by another client with the same id: that is said once, and attempts then keep their longer
// waits. A call stays queued until the broker has acknowledged it (PUBACK), so calls made while the
// broker was away go out when it returns; the queue holds queueMax calls, and the oldest is dropped
// first with an errlog line.
//
// What the link keeps between runs (its client id, the screen's subscriptions, the retained topics,
// the ids of announced calls, the last calls) goes through loadState and saveState
// (mqtt/link_state.h), which the app layer binds to mqtt-state.txt.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mqtt/call_message.h"
#include "mqtt/tls_context.h"
#include "state/call_record.h"

namespace rv {

inline constexpr std::size_t kRecentCalls = 20;

struct MqttSettings {
    std::string url;  // as SETUP.INI has it: names the broker in errlog lines
    BrokerAddress broker;
    std::string prefix;
    std::string user;                     // empty: none
    std::optional<std::string> password;  // sent only with a user
    std::string host;                     // this machine, sent with every call
    std::string line;                     // the line's name, sent with every call; empty: the host
    std::string clientId;                 // empty: the one kept in the state, made on the first run
    bool publish = true;                  // calls, status and discovery
    bool subscribe = false;               // <prefix>/call and <prefix>/calls to onCall
    int retryMaxMs = 60000;
    int missedAfterSeconds = 120;
    std::size_t queueMax = 100;
    TlsFiles tls;                            // for mqtts://
    std::function<std::string()> loadState;  // empty: nothing kept between runs
    std::function<void(std::string_view)> saveState;
};

class MqttLink : public CallListener {
public:
    // Runs on the link's thread and must not block. Returns empty when it took the call, else the
    // errlog line (without line end) that says why not.
    using CallHandler = std::function<std::string(const CallRecord&)>;

    MqttLink(MqttSettings settings, CallHandler onCall);
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Reads the kept state (making and keeping a client id on the first run) and starts the thread.
    // False when it could not be started.
    bool start();
    // Publishes "offline" when connected, disconnects and joins the thread; calls still queued are
    // lost. Waits at most about a second for the broker.
    void stop();

    // The client id this copy connects with (known once start has run).
    std::string clientId() const;

    // Any thread: queues the call (with this host, the line and a new id) for publishing.
    void callAnnounced(const CallRecord& call) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// This machine's name (gethostname), or "localhost" when it has none.
std::string thisHostName();

}  // namespace rv
