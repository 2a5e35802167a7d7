#pragma once
// What the tests of the MQTT link against a real broker share: errlog.txt's lines without their
// stamps, and the settings of a link to a test broker.

#include <algorithm>
#include <string>

#include "mosquitto_broker.h"
#include "mqtt/mqtt_link.h"

namespace rv::test {

// errlog.txt's lines without their time stamps ("12-16-26 15:40  ").
inline std::string withoutStamps(const std::string& errlog) {
    std::string out;
    for (std::size_t at = 0; at < errlog.size();) {
        std::size_t end = errlog.find('\n', at);
        if (end == std::string::npos) end = errlog.size() - 1;
        out += errlog.substr(std::min(at + 16, end), end + 1 - std::min(at + 16, end));
        at = end + 1;
    }
    return out;
}

// A link to `broker` (mqtt://127.0.0.1) that publishes under `prefix` for the host `host`, and tries
// again every second.
inline MqttSettings settingsFor(const Broker& broker, const std::string& prefix,
                                const std::string& host) {
    MqttSettings s;
    s.url = broker.url();
    s.broker = {"127.0.0.1", broker.port(), false};
    s.prefix = prefix;
    s.host = host;
    s.retryMaxMs = 1000;
    return s;
}

}  // namespace rv::test
