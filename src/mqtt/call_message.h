#pragma once
// The messages Ringvane exchanges over MQTT, as text: a call object, the broker's URL, and the Home
// Assistant discovery message.
//
// A call travels as one JSON object on <prefix>/call:
//   {"time":"2026-12-16T15:40:02+01:00","number":"5550142","name":"DOE JOHN",
//    "directory_name":"Doe, John","blocked":false,"host":"kitchen"}
// Texts that are not UTF-8 (a modem may send Latin-1 names) have their stray bytes replaced by
// U+FFFD, so that every message sent is valid JSON.

#include <optional>
#include <string>
#include <string_view>

#include "state/call_record.h"

namespace rv {

std::string callToJson(const CallRecord& call);

// The call a received message holds: a JSON object with the six fields above, each of its type and
// each text on one line (other fields are ignored). nullopt, with `why` in one phrase, for anything
// else.
std::optional<CallRecord> callFromJson(std::string_view payload, std::string& why);

// mqtt://host[:port] (port 1883 when left out) or mqtts://host[:port] (8883).
struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;

    bool operator==(const BrokerAddress&) const = default;
};
// A URL with a login in it (mqtt://user:secret@host) is refused: the password belongs in the file
// MqttPasswordFile names.
std::optional<BrokerAddress> parseBrokerUrl(std::string_view url, std::string& why);

// `url` as errlog.txt may show it: a login in it, up to its last '@', becomes "...".
std::string urlWithoutLogin(std::string_view url);

// Home Assistant's discovery of the "last caller" sensor of the copy on `host` publishing under
// `prefix`: the retained config message's topic and its JSON.
std::string discoveryTopic(std::string_view prefix, std::string_view host);
std::string discoveryConfig(std::string_view prefix, std::string_view host);

}  // namespace rv
