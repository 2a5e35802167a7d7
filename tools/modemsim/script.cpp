#include "script.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace rv::sim {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kMaxDelayMs = 24 * 3600 * 1000;
constexpr int kMaxRings = 1000;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one whole non-negative number no larger than `max` from the front of `text`, followed by a
// blank or the end.
std::optional<int> takeNumber(std::string_view& text, int max) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value < 0 || value > max) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() != ' ') return std::nullopt;
    return value;
}

bool onlyBlanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::string decodeEscapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[i + 1];
        switch (e) {
            case 'r': out += '\r'; ++i; continue;
            case 'n': out += '\n'; ++i; continue;
            case 't': out += '\t'; ++i; continue;
            case '\\': out += '\\'; ++i; continue;
            case 'x':
                if (i + 3 < text.size() && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
                    out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
                    i += 3;
                    continue;
                }
                break;
            default: break;
        }
        out += c;  // not an escape: the backslash stays
    }
    return out;
}

std::string encodeEscapes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (b >= 0x20 && b < 0x7F) out += c;
        else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::optional<std::vector<ScriptStep>> parseScript(std::string_view text, std::string* error) {
    std::vector<ScriptStep> steps;
    int pendingDelay = 0;
    int lineNo = 0;
    auto fail = [&](std::string_view why) -> std::optional<std::vector<ScriptStep>> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + std::string(why);
        return std::nullopt;
    };
    auto add = [&](std::string bytes) {
        steps.push_back({pendingDelay, std::move(bytes)});
        pendingDelay = 0;
    };

    while (!text.empty()) {
        ++lineNo;
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!line.empty() && line.front() == '#') continue;
        if (line.starts_with("@pause")) {
            std::string_view rest = line.substr(6);
            std::optional<int> ms = takeNumber(rest, kMaxDelayMs);
            if (!ms || !onlyBlanks(rest)) return fail("@pause needs one number of milliseconds");
            pendingDelay += *ms;
        } else if (line.starts_with("@ring")) {
            std::string_view rest = line.substr(5);
            std::optional<int> count = takeNumber(rest, kMaxRings);
            std::optional<int> gap = takeNumber(rest, kMaxDelayMs);
            if (!count || !gap || !onlyBlanks(rest)) return fail("@ring needs a count and a gap in milliseconds");
            for (int i = 0; i < *count; ++i) {
                if (i > 0) pendingDelay += *gap;
                add("RING\r\n");
            }
        } else if (line.starts_with("@raw ")) {
            add(decodeEscapes(line.substr(5)));
        } else if (line.starts_with("@")) {
            return fail("unknown directive");
        } else {
            add(decodeEscapes(line) + std::string(kLineEnd));
        }
    }
    if (pendingDelay > 0) add({});  // a closing pause still takes its time
    return steps;
}

std::optional<std::vector<ScriptStep>> loadScript(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return parseScript(content.str(), error);
}

}  // namespace rv::sim
