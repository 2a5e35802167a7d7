#pragma once
// MqttLink: this copy's connection to an MQTT broker, on a thread of its own.
//
// A copy with a modem publishes every call it announces to <prefix>/call (QoS 1, not retained), its
// state to <prefix>/status ("online" retained on each connect, "offline" at a clean stop and as the
// broker's last will when it vanishes), and Home Assistant's discovery message on each connect. A
// copy without a modem subscribes to <prefix>/call instead and hands every valid call to onCall.
//
// Never in the way: callAnnounced only queues a copy and wakes the link's thread, so neither the
// modem thread nor the window ever waits for the broker. The thread alone uses libmosquitto (one
// client per connection, driven by the thread's own poll loop). A lost or refused connection is
// tried again after 1 s, then after twice as long each time, up to retryMaxMs. A call stays queued
// until the broker has acknowledged it (PUBACK), so calls made while the broker was away go out when
// it returns; the queue holds queueMax calls, and the oldest is dropped first with an errlog line.
// Messages on the topic that are not call objects are ignored with an errlog line.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mqtt/call_message.h"
#include "state/call_record.h"

namespace rv {

struct MqttSettings {
    std::string url;  // as SETUP.INI has it: names the broker in errlog lines
    BrokerAddress broker;
    std::string prefix;
    std::string user;                     // empty: none
    std::optional<std::string> password;  // sent only with a user
    std::string host;                     // this machine, sent with every call
    bool publish = true;                  // calls, status and discovery
    bool subscribe = false;               // <prefix>/call to onCall
    int retryMaxMs = 60000;
    std::size_t queueMax = 100;
    const char* caPath = "/etc/ssl/certs";  // mqtts:// verifies the broker against it
};

class MqttLink : public CallListener {
public:
    using CallHandler = std::function<void(const CallRecord&)>;

    // `onCall` runs on the link's thread and must not block.
    MqttLink(MqttSettings settings, CallHandler onCall);
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the thread. False when it could not be started.
    bool start();
    // Publishes "offline" when connected, disconnects and joins the thread; calls still queued are
    // lost. Waits at most about a second for the broker.
    void stop();

    // Any thread: queues the call (with this host) for publishing.
    void callAnnounced(const CallRecord& call) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// This machine's name (gethostname), or "localhost" when it has none.
std::string thisHostName();

}  // namespace rv
