/*
 * Splits log text into records by fixed byte columns, working on views and copying only what a
 * record keeps. parseLogLine is the core: logRecords feeds it lines from the front, lastCallLines
 * from the back until it has enough. A line drops out of parsing at the first test it fails,
 * leaving its later fields empty.
 */
#include "ui/log_lines.h"

#include <algorithm>

namespace rv {

namespace {

constexpr std::size_t kStampBytes = 12;
constexpr std::size_t kNameColumnBytes = 19;
constexpr std::size_t kNumberColumnBytes = 11;
constexpr std::string_view kPageNotes[] = {"Paging ", "Clearing all pages"};
constexpr std::string_view kBlockedNote = "(Call Blocked)";

std::string_view trimmed(std::string_view s) {
    // Only blanks are stripped, not tabs or "\r". Once a non-blank is found, the search for the
    // last one cannot fail.
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "MM/DD HH:MM " at the start of the line.
bool hasStamp(std::string_view line) {
    if (line.size() < kStampBytes) return false;
    // Each '0' stands for any digit and other characters must match exactly, so only the shape is
    // checked: "99/99 99:99 " passes too.
    constexpr std::string_view kForm = "00/00 00:00 ";
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == '0' ? !isDigit(line[i]) : line[i] != kForm[i]) return false;
    return true;
}

}  // namespace

std::string numberText(std::string_view number) {
    if (number == "O") return "Out of area";
    if (number == "P") return "Private";
    return std::string(number);
}

LogRecord parseLogLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    LogRecord r;
    r.text = line;
    if (!hasStamp(line)) return r;
    r.stamp = trimmed(line.substr(0, kStampBytes));
    const std::string_view rest = line.substr(kStampBytes);
    for (std::string_view note : kPageNotes)
        if (rest.starts_with(note)) return r;
    r.isCall = true;
    r.name = trimmed(rest.substr(0, kNameColumnBytes));
    const std::string_view numberAndName = rest.size() > kNameColumnBytes ? rest.substr(kNameColumnBytes) : std::string_view();
    // The number column is 11 wide; a number that fills it runs on to the next blank.
    std::size_t numberEnd = std::min(kNumberColumnBytes, numberAndName.size());
    // With "123456789012 SMITH" byte 10 is a digit, so the search from byte 11 ends the number at
    // 12. Without a later blank the result is npos: the number takes everything and the received
    // name stays empty.
    if (numberEnd == kNumberColumnBytes && numberAndName[numberEnd - 1] != ' ') numberEnd = numberAndName.find(' ', numberEnd);
    r.number = trimmed(numberAndName.substr(0, numberEnd));
    std::string_view received = numberEnd >= numberAndName.size()
                                    ? std::string_view()
                                    : trimmed(numberAndName.substr(numberEnd));
    if (received.ends_with(kBlockedNote)) {
        r.blocked = true;
        received = trimmed(received.substr(0, received.size() - kBlockedNote.size()));
    }
    r.received = received;
    return r;
}

std::vector<LogRecord> logRecords(std::string_view bytes) {
    std::vector<LogRecord> out;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // A "\r\n" line end leaves a lone "\r" here, which trimmed() would not count as empty.
        if (trimmed(line).empty() || line == "\r") continue;
        out.push_back(parseLogLine(line));
    }
    return out;
}

std::vector<std::string> lastCallLines(std::string_view bytes, std::size_t count) {
    std::vector<std::string> calls;
    // Whole lines: a long one is still one call.
    std::size_t end = bytes.size();
    while (end > 0 && calls.size() < count) {
        // Searching from end - 1 skips the line end already used: for "A\nB\n" the passes see "",
        // "B", then "A".
        const std::size_t start = bytes.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view line = bytes.substr(from, end - from);
        end = start == std::string_view::npos ? 0 : start;
        const LogRecord r = parseLogLine(line);
        // Stamped notes are skipped, but unstamped text counts towards `count` and is shown whole.
        if (trimmed(r.text).empty() || (!r.isCall && !r.stamp.empty())) continue;
        if (!r.isCall) {
            calls.push_back(std::string(trimmed(r.text)));
            continue;
        }
        std::vector<std::string> fields{r.stamp};
        const std::string received = r.blocked ? r.received + std::string(kBlockedNote) : r.received;
        // The comparison is with the last field kept: an equal name and received name merge only
        // when no number stands between them.
        for (const std::string& field : {r.name, numberText(r.number), received})
            if (!field.empty() && field != fields.back()) fields.push_back(field);
        std::string out;
        for (const std::string& field : fields) {
            if (!out.empty()) out += "  ";
            out += field;
        }
        calls.push_back(out);
    }
    return calls;
}

}  // namespace rv
