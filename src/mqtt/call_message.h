#pragma once
// The messages Ringvane exchanges over MQTT, as text: a call object, the list of the last calls, the
// last call as Home Assistant's sensor reads it, and the broker's URL.
//
// A call travels as one JSON object on <prefix>/call:
//   {"time":"2026-12-16T15:40:02+01:00","number":"5550142","name":"DOE JOHN",
//    "directory_name":"Doe, John","blocked":false,"host":"kitchen","line":"kitchen",
//    "id":"ringvane-kitchen-5f0c1a2b:1797455219000","event_type":"call"}
// `id` names the call among all calls of all copies: a screen announces each id once. `event_type`
// ("call" or "blocked") is for Home Assistant's event entity; screens ignore it. Texts that are not
// UTF-8 (a modem may send Latin-1 names) have their stray bytes replaced by U+FFFD, so that every
// message sent is valid JSON.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/call_record.h"

namespace rv {

std::string callToJson(const CallRecord& call);

// The call a received message holds: a JSON object with the six fields time, number, name,
// directory_name (texts), blocked (true or false) and host (a text), each text on one line; line and
// id are taken when they are texts, other fields are ignored. rangAt is read from time (0 when it is
// no ISO 8601 time with an offset). nullopt, with `why` in one phrase, for anything else.
std::optional<CallRecord> callFromJson(std::string_view payload, std::string& why);

// The list of the last calls, retained on <prefix>/calls: a JSON array of call objects (as
// callToJson writes them), oldest first.
std::string callListToJson(const std::vector<std::string>& callObjects);
// The objects of a received list, each as its own JSON text. nullopt, with `why`, when the payload
// is no JSON array.
std::optional<std::vector<std::string>> callListItems(std::string_view payload, std::string& why);

// The last call as Home Assistant's "Last caller" sensor reads it, retained on <prefix>/last_call:
//   {"caller":"Doe, John","time":"...","number":"5550142","caller_name":"DOE JOHN",
//    "directory_name":"Doe, John","blocked":false,"line":"kitchen","host":"kitchen","id":"..."}
// `caller` is the state: the directory's name, else the received name, else the number, with words
// for a number withheld or unavailable. No key is one Home Assistant keeps out of attributes.
std::string lastCallToJson(const CallRecord& call);
std::string callerInWords(const CallRecord& call);

// Seconds since the epoch of an ISO 8601 time with its offset ("2026-12-16T15:40:02+01:00", "...Z").
// 0 when `text` is none.
std::time_t parseIsoTime(std::string_view text);

// The id of a received call that carries none: drawn from its text, so that the same message
// (a retained one, handed over at every subscription) has the same id each time.
std::string idOfText(std::string_view payload);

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

}  // namespace rv
