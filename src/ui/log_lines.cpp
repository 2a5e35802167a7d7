#include "ui/log_lines.h"

#include <algorithm>

namespace rv {

std::vector<std::string> logWindowLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t lineEnd = bytes.find('\n');
        std::size_t length = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
        length = std::min(length, kLogPieceBytes);
        std::string_view piece = bytes.substr(0, length);
        bytes.remove_prefix(length);

        if (piece.size() < kLogShortestPiece) continue;
        std::size_t begin = piece.find_first_not_of("\n\r");
        if (begin == std::string_view::npos) continue;
        piece.remove_prefix(begin);
        piece = piece.substr(0, piece.find_first_of("\n\r"));
        lines.emplace_back(piece);
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

namespace {

// A call line: "MM/DD HH:MM " (12), the name column (18 and a blank), the number column (at least 11,
// or the number and a blank), then the received name.
constexpr std::size_t kStampBytes = 12;
constexpr std::size_t kNameColumnBytes = 19;
constexpr std::size_t kNumberColumnBytes = 11;
constexpr std::string_view kPageNotes[] = {"Paging ", "Clearing all pages"};

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string numberText(std::string_view number) {
    if (number == "O") return "Out of area";
    if (number == "P") return "Private";
    return std::string(number);
}

bool isPageNote(std::string_view line) {
    if (line.size() <= kStampBytes) return false;
    const std::string_view rest = line.substr(kStampBytes);
    for (std::string_view note : kPageNotes)
        if (rest.starts_with(note)) return true;
    return false;
}

std::string callMenuLine(std::string_view line) {
    if (line.size() <= kStampBytes) return std::string(trimmed(line));
    std::vector<std::string> fields{std::string(trimmed(line.substr(0, kStampBytes)))};
    const std::string_view rest = line.substr(kStampBytes);
    const std::string_view name = trimmed(rest.substr(0, kNameColumnBytes));
    const std::string_view numberAndName = rest.size() > kNameColumnBytes ? rest.substr(kNameColumnBytes) : std::string_view();
    // The number column is 11 wide; a number that fills it runs on to the next blank.
    std::size_t numberEnd = std::min(kNumberColumnBytes, numberAndName.size());
    if (numberEnd == kNumberColumnBytes && numberAndName[numberEnd - 1] != ' ') numberEnd = numberAndName.find(' ', numberEnd);
    const std::string_view number = trimmed(numberAndName.substr(0, numberEnd));
    const std::string_view received =
        numberEnd >= numberAndName.size() ? std::string_view() : trimmed(numberAndName.substr(numberEnd));
    for (const std::string& field : {std::string(name), numberText(number), std::string(received)})
        if (!field.empty() && field != fields.back()) fields.push_back(field);
    std::string out;
    for (const std::string& field : fields) {
        if (!out.empty()) out += "  ";
        out += field;
    }
    return out;
}

}  // namespace

std::vector<std::string> lastCallLines(std::string_view bytes, std::size_t count) {
    std::vector<std::string> calls;
    // Whole lines: a long one is still one call.
    std::size_t end = bytes.size();
    while (end > 0 && calls.size() < count) {
        const std::size_t start = bytes.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = bytes.substr(from, end - from);
        end = start == std::string_view::npos ? 0 : start;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (trimmed(line).empty() || isPageNote(line)) continue;
        calls.push_back(callMenuLine(line));
    }
    return calls;
}

}  // namespace rv
