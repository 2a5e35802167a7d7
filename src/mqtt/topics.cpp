/*
 * Turns a prefix into the topics under it and the filters a screen subscribes to, then sorts an
 * arriving topic by such filters and its last level; nothing is kept between calls.
 */
#include "mqtt/topics.h"

#include <mosquitto.h>

namespace rv {

namespace {

// Compares a whole level, not just an ending: "line1/calls" has the last level "calls", while
// "line1/oldcalls" does not, as 'd' and not '/' stands before the match.
bool lastLevelIs(std::string_view topic, std::string_view level) {
    return topic == level || (topic.size() > level.size() && topic.ends_with(level) &&
                              topic[topic.size() - level.size() - 1] == '/');
}

}  // namespace

PrefixTopics topicsOf(std::string_view prefix) {
    const std::string p(prefix);
    return {p + "/call", p + "/calls", p + "/last_call", p + "/status"};
}

std::optional<std::vector<std::string>> screenFilters(std::string_view prefix, std::string& why) {
    std::vector<std::string> filters;
    // Nothing may follow '#', so "a/#/call" would fail the check below; the prefix itself becomes
    // the one filter.
    if (lastLevelIs(prefix, "#")) {
        filters.emplace_back(prefix);
    } else {
        const PrefixTopics topics = topicsOf(prefix);
        filters = {topics.call, topics.calls};
    }
    for (const std::string& f : filters) {
        if (mosquitto_sub_topic_check(f.c_str()) != MOSQ_ERR_SUCCESS) {
            why = "'#' may only stand alone as its last level, and '+' only alone as a level";
            return std::nullopt;
        }
    }
    return filters;
}

HeardTopic heardTopic(std::string_view topic, const std::vector<std::string>& filters) {
    const std::string t(topic);
    bool matched = false;
    for (const std::string& f : filters) {
        bool result = false;
        if (mosquitto_topic_matches_sub(f.c_str(), t.c_str(), &result) == MOSQ_ERR_SUCCESS && result)
            matched = true;
    }
    if (!matched) return HeardTopic::Other;
    if (lastLevelIs(topic, "call")) return HeardTopic::Call;
    if (lastLevelIs(topic, "calls")) return HeardTopic::CallList;
    return HeardTopic::Other;
}

}  // namespace rv
