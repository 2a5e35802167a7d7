#pragma once
// Home Assistant's MQTT discovery of the copy that publishes calls: one device, "Ringvane on <line>",
// with two entities, each a retained config message under homeassistant/:
//
//   sensor "Last caller"    homeassistant/sensor/<node>/last_caller/config
//                           state and attributes from <prefix>/last_call (retained), so the sensor
//                           shows the last caller again after Home Assistant restarts
//   event "Incoming call"   homeassistant/event/<node>/incoming_call/config
//                           fed by the call messages on <prefix>/call, event types "call" and
//                           "blocked", the call's fields as the event's attributes
//
// <node> is "<prefix>_<host>" with every character other than a letter, a digit, '_' or '-' made
// '_' (ringvane_kitchen): Home Assistant takes nothing else in a discovery topic. Both entities are
// unavailable while the copy is offline (<prefix>/status), and carry the device (with this program's
// version) and the origin block Home Assistant logs discoveries with.

#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct DiscoveryNames {
    std::string prefix;  // MqttTopic
    std::string host;    // this machine: names the node, so that the ids stay when LineName changes
    std::string line;    // LineName, else the host
};

struct RetainedMessage {
    std::string topic;
    std::string payload;
};

// The config messages, sensor first.
std::vector<RetainedMessage> discoveryMessages(const DiscoveryNames& names);

// Every topic a publishing copy leaves a retained message on: the config messages', and the
// prefix's status, calls and last_call (mqtt/topics.h).
std::vector<std::string> retainedTopics(const DiscoveryNames& names);

// The id a discovery topic takes for `prefix` on `host` ("ringvane/home" on "pc.lan": ringvane_home_pc_lan).
std::string discoveryNode(std::string_view prefix, std::string_view host);

}  // namespace rv
