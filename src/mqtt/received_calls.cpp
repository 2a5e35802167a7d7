/*
 * Turns a broker message into the calls not seen before. The topic decides whether the payload is
 * read as one call or as a list, and both ways end in takeCall, which parses, drops known ids and
 * marks late calls. The ids live in a deque that gives their age and a set that answers lookups;
 * the two must change together.
 */
#include "mqtt/received_calls.h"

#include <optional>

#include "mqtt/call_message.h"
#include "mqtt/topics.h"

namespace rv {

namespace {
// Received messages longer than this are no call object; a list holds kRecentCalls of them.
constexpr std::size_t kLongestCall = 16384;
constexpr std::size_t kLongestList = 65536;
}  // namespace

ReceivedCalls::ReceivedCalls(std::vector<std::string> filters, int missedAfterSeconds,
                             std::deque<std::string> seen)
    : filters_(std::move(filters)), missedAfter_(missedAfterSeconds), seen_(std::move(seen)) {
    while (seen_.size() > kSeenKept) seen_.pop_front();
    // Filled after the trimming, so that the set holds no id the deque has dropped.
    seenSet_.insert(seen_.begin(), seen_.end());
}

ReceivedCalls::Outcome ReceivedCalls::take(std::string_view topic, std::string_view payload,
                                           std::time_t now) {
    Outcome out;
    const HeardTopic kind = heardTopic(topic, filters_);
    if (kind == HeardTopic::Other) return out;
    const std::size_t longest = kind == HeardTopic::Call ? kLongestCall : kLongestList;
    const char* what = kind == HeardTopic::Call ? "it is no call" : "it is no list of calls";
    std::string why;
    if (payload.size() > longest) {
        out.refusal = std::string(what) + " (longer than " + std::to_string(longest) + " bytes)";
    } else if (kind == HeardTopic::Call) {
        if (!takeCall(payload, now, out, why)) out.refusal = std::string(what) + " (" + why + ")";
    } else if (std::optional<std::vector<std::string>> items = callListItems(payload, why); !items) {
        out.refusal = std::string(what) + " (" + why + ")";
    } else {
        // The good calls of a list are taken; the first bad one is named.
        for (std::size_t i = 0; i < items->size(); ++i) {
            // takeCall stands first in the condition, so the calls after a bad one are still
            // taken.
            if (!takeCall((*items)[i], now, out, why) && out.refusal.empty())
                out.refusal = "its call " + std::to_string(i + 1) + " is no call (" + why + ")";
        }
    }
    return out;
}

bool ReceivedCalls::takeCall(std::string_view text, std::time_t now, Outcome& out, std::string& why) {
    std::optional<CallRecord> call = callFromJson(text, why);
    if (!call) return false;
    if (call->id.empty()) call->id = idOfText(text);
    // A known id is still a valid call: true without an entry in out means nothing new and no
    // refusal.
    if (!seenSet_.insert(call->id).second) return true;
    seen_.push_back(call->id);
    // The 257th id pushes the oldest out of both containers.
    if (seen_.size() > kSeenKept) {
        seenSet_.erase(seen_.front());
        seen_.pop_front();
    }
    if (call->line.empty()) call->line = call->host;
    // With a limit of 120, a call 120 seconds old still rings and one of 121 is missed; a ring
    // time of 0 is never missed.
    call->missed = call->rangAt != 0 && now - call->rangAt > missedAfter_;
    out.calls.push_back(std::move(*call));
    return true;
}

}  // namespace rv
