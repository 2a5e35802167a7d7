#pragma once
// The topics of a prefix (MqttTopic), and what a screen subscribes to and listens for.
//
//   <prefix>/call        each call, as it happens (QoS 1, not retained)
//   <prefix>/calls       the last calls, oldest first (retained, published again at every connection)
//   <prefix>/last_call   the last call for Home Assistant's sensor (retained)
//   <prefix>/status      "online" while the publishing copy is connected, else "offline" (retained)

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct PrefixTopics {
    std::string call, calls, lastCall, status;
};
PrefixTopics topicsOf(std::string_view prefix);

// The topic filters a screen subscribes to for `prefix`: <prefix>/call and <prefix>/calls, where the
// prefix may hold '+' levels ("ringvane/+" hears every line under ringvane/). A prefix whose last
// level is '#' ("ringvane/#") is subscribed as it is. nullopt, with `why` in one phrase, when a
// broker would refuse a filter.
std::optional<std::vector<std::string>> screenFilters(std::string_view prefix, std::string& why);

enum class HeardTopic { Other, Call, CallList };
// What a message on `topic` is to a screen subscribed to `filters`: a call, a list of calls, or
// something else it passes over (another topic a '#' filter catches, or a topic of a filter the
// screen's session held before it was given another prefix).
HeardTopic heardTopic(std::string_view topic, const std::vector<std::string>& filters);

}  // namespace rv
