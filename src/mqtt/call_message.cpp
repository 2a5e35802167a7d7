#include "mqtt/call_message.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/outside_text.h"

namespace rv {

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A record's text as JSON carries it: the record holds the modem's and NAME.INI's bytes, JSON holds
// UTF-8, so each field is read by the one rule for text from outside.
Json jsonText(std::string_view bytes) { return textFromOutside(bytes); }

bool oneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// Reads "dd" (or more digits) at `at` into `value`; false when there are not `count` digits.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, value);
    return ec == std::errc() && end == text.data() + at + count;
}

}  // namespace

std::string callToJson(const CallRecord& call) {
    Json j;
    j["time"] = jsonText(call.time);
    j["number"] = jsonText(call.number);
    j["name"] = jsonText(call.name);
    j["directory_name"] = jsonText(call.directoryName);
    j["blocked"] = call.blocked;
    j["host"] = jsonText(call.host);
    j["line"] = jsonText(call.line);
    j["id"] = jsonText(call.id);
    j["event_type"] = call.blocked ? "blocked" : "call";
    return dump(j);
}

std::optional<CallRecord> callFromJson(std::string_view payload, std::string& why) {
    Json j = Json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        why = "not JSON";
        return std::nullopt;
    }
    if (!j.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    CallRecord call;
    struct TextField {
        const char* key;
        std::string CallRecord::*field;
        bool required;
    };
    static constexpr TextField kTexts[] = {
        {"time", &CallRecord::time, true}, {"number", &CallRecord::number, true},
        {"name", &CallRecord::name, true}, {"directory_name", &CallRecord::directoryName, true},
        {"host", &CallRecord::host, true}, {"line", &CallRecord::line, false},
        {"id", &CallRecord::id, false},
    };
    for (const TextField& f : kTexts) {
        auto it = j.find(f.key);
        if (it == j.end() || !it->is_string()) {
            if (!f.required) continue;
            why = std::string("no text \"") + f.key + "\"";
            return std::nullopt;
        }
        call.*f.field = it->get<std::string>();
        // Every call the modem reports sits on one line of log.txt: a line break would forge another.
        if (!oneLine(call.*f.field)) {
            why = std::string("\"") + f.key + "\" holds a line break";
            return std::nullopt;
        }
    }
    auto blocked = j.find("blocked");
    if (blocked == j.end() || !blocked->is_boolean()) {
        why = "no true or false \"blocked\"";
        return std::nullopt;
    }
    call.blocked = blocked->get<bool>();
    call.rangAt = parseIsoTime(call.time);
    return call;
}

std::string callListToJson(const std::vector<std::string>& callObjects) {
    std::string list = "[";
    for (const std::string& object : callObjects) {
        if (list.size() > 1) list += ',';
        list += object;
    }
    return list + "]";
}

std::optional<std::vector<std::string>> callListItems(std::string_view payload, std::string& why) {
    Json j = Json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_array()) {
        why = j.is_discarded() ? "not JSON" : "not a JSON array";
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (const Json& item : j) items.push_back(dump(item));
    return items;
}

std::string callerInWords(const CallRecord& call) {
    if (!call.directoryName.empty()) return call.directoryName;
    if (!call.name.empty()) return call.name;
    // The letters modems send for a number they do not show, and the text of a call without one.
    if (call.number == "P") return "Private number";
    if (call.number == "O") return "Out of area";
    if (call.number.empty() || call.number == "NO ID SENT") return "No caller ID";
    return call.number;
}

std::string lastCallToJson(const CallRecord& call) {
    Json j;
    j["caller"] = jsonText(callerInWords(call));
    j["time"] = jsonText(call.time);
    j["number"] = jsonText(call.number);
    j["caller_name"] = jsonText(call.name);
    j["directory_name"] = jsonText(call.directoryName);
    j["blocked"] = call.blocked;
    j["line"] = jsonText(call.line);
    j["host"] = jsonText(call.host);
    j["id"] = jsonText(call.id);
    return dump(j);
}

std::time_t parseIsoTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, then Z or an offset +hh:mm (or +hhmm).
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
        !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
        !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second))
        return 0;
    std::string_view zone = text.substr(19);
    int offsetMinutes = 0;
    if (zone != "Z") {
        int oh = 0, om = 0;
        const bool colon = zone.size() == 6 && zone[3] == ':';
        if ((zone.size() != 5 && !colon) || (zone[0] != '+' && zone[0] != '-') ||
            !readDigits(zone, 1, 2, oh) || !readDigits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59)
            return 0;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return 0;
    const auto at =
        sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    return static_cast<std::time_t>(duration_cast<seconds>(at.time_since_epoch()).count());
}

std::string idOfText(std::string_view payload) {
    // FNV-1a, 64 bits: enough to tell apart the few messages a screen keeps the ids of.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : payload) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "text-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::optional<BrokerAddress> parseBrokerUrl(std::string_view url, std::string& why) {
    BrokerAddress a;
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        a.port = 1883;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        a.port = 8883;
        a.tls = true;
    } else {
        why = "it starts with neither mqtt:// nor mqtts://";
        return std::nullopt;
    }
    if (rest.find('@') != std::string_view::npos) {
        why = "it holds a login: the user goes in MqttUser, the password in the file MqttPasswordFile names";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest;
    std::size_t colon = rest.rfind(':');
    // A bracketed IPv6 address holds colons of its own: only one after the ']' is the port's.
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        host = rest.substr(0, colon);
        std::string_view digits = rest.substr(colon + 1);
        int port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
            why = "its port is not a number from 1 to 65535";
            return std::nullopt;
        }
        a.port = port;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of("/@ ") != std::string_view::npos) {
        why = "it names no host";
        return std::nullopt;
    }
    a.host = host;
    return a;
}

std::string urlWithoutLogin(std::string_view url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::size_t from = 0;
    for (std::string_view scheme : {"mqtt://", "mqtts://"})
        if (url.starts_with(scheme)) from = scheme.size();
    return std::string(url.substr(0, from)) + "..." + std::string(url.substr(at));
}

}  // namespace rv
