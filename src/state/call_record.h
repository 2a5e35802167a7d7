#pragma once
// One announced call as it travels between copies of the monitor: what the modem's copy announced,
// and what a copy without a modem receives and announces in its turn.
//
// Call handling fills one after each announcement and hands it to the CallListener the app layer
// registered (the MQTT link), on the modem thread; the listener must only take a copy and return.

#include <ctime>
#include <string>

namespace rv {

struct CallRecord {
    std::string time;           // ISO 8601 with the offset, e.g. 2026-12-16T15:40:02+01:00
    std::string number;         // as the call log has it: the number, a reason letter, or NO ID SENT
    std::string name;           // the name the network sent, on one line
    std::string directoryName;  // the NAME.INI entry's name; empty when unlisted
    bool blocked = false;       // hung up on at once
    std::string host;           // the machine whose modem saw the call
    // Filled by the MQTT link for a call it received: the name of the line that rang (LineName, else
    // the host), the call's id, the moment in `time` (0 when it cannot be read), and whether the call
    // is too old to ring and is only logged as missed.
    std::string line;
    std::string id;
    std::time_t rangAt = 0;
    bool missed = false;

    bool operator==(const CallRecord&) const = default;
};

class CallListener {
public:
    virtual ~CallListener() = default;
    // Modem thread, once per announced caller. Must not block.
    virtual void callAnnounced(const CallRecord& call) = 0;
};

}  // namespace rv
