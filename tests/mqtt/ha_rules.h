#pragma once
// Home Assistant's rules for MQTT discovery, written down as data from its MQTT integration (the
// discovery topic's form, the schemas of the sensor and event platforms and of the device and origin
// blocks, the abbreviations it expands, the attribute keys it keeps out, the keys it has removed)
// and a check of everything a publishing copy sends against them. Each problem found starts with the
// name of the rule it breaks, so that a test can say which rule caught a fault.

#include <string>
#include <vector>

#include "mqtt/discovery.h"

namespace rv::test {

struct HaMessages {
    std::vector<RetainedMessage> discovery;   // the config messages, as published
    std::string callTopic;                    // where the calls go
    std::string call;                         // a call object as published there
    std::vector<std::string> lastCalls;       // <prefix>/last_call for calls of every kind
    std::vector<std::string> retainedTopics;  // every topic the copy publishes retained
};

std::vector<std::string> haProblems(const HaMessages& messages);

}  // namespace rv::test
