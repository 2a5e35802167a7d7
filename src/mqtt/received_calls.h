#pragma once
// What a screen makes of the messages it receives: each call once, whatever way it comes.
//
// A call comes alone on <prefix>/call, and again inside the list on <prefix>/calls; QoS 1 may hand
// the same message over twice; a retained message comes at every subscription. So every call is
// known by its id (a message without one by the id of its text), and a call whose id was taken
// before is passed over. The ids of the last kSeenKept calls are kept, and kept between runs by the
// link, so a screen that starts again does not log again what the list repeats.
//
// A call whose ring time lies more than missedAfter seconds before the moment it arrives is marked
// missed: the screen logs it and does not ring. Not thread-safe: the link's thread alone uses it.

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "state/call_record.h"

namespace rv {

inline constexpr std::size_t kSeenKept = 256;

class ReceivedCalls {
public:
    ReceivedCalls(std::vector<std::string> filters, int missedAfterSeconds,
                  std::deque<std::string> seen);

    struct Outcome {
        std::vector<CallRecord> calls;  // new ones, oldest first
        std::string refusal;  // why the message is no call ("it is no call (not JSON)"), else empty
    };
    // The new calls of a message that arrived on `topic` at `now`. Messages on topics the filters do
    // not hear, and calls already taken, give nothing.
    Outcome take(std::string_view topic, std::string_view payload, std::time_t now);

    const std::deque<std::string>& seen() const { return seen_; }

private:
    // The call of one call object, unless its id was taken before; `why` when it is no call.
    bool takeCall(std::string_view text, std::time_t now, Outcome& out, std::string& why);

    std::vector<std::string> filters_;
    int missedAfter_;
    std::deque<std::string> seen_;  // oldest first
    std::unordered_set<std::string> seenSet_;
};

}  // namespace rv
