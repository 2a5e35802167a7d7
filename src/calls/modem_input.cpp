// Modem line assembly and the caller-message parser.
//
// The modem speaks in two dialects that share one code path: keyword lines ("NMBR = 5550142"), whose
// first word names the item, and labelled lines ("CALLER NUMBER: 5550142"), whose fixed label may
// stand anywhere in the line. Every comparison is exact and case-sensitive.

#include "calls/modem_input.h"

#include <cstdio>
#include <optional>

#include "calls/call_handling.h"
#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "modem/serial_port.h"
#include "platform/clock.h"

namespace rv {

namespace {

constexpr int32_t kMaxLineLen = 1019;     // a longer run without a carriage return is dropped
constexpr std::size_t kLongLine = 99;     // lines this long, with their carriage return, are refused
constexpr std::string_view kLongLineNote = "Error - buffer to big\n";

constexpr std::string_view kKindDelims = " =\t\n\r";
constexpr std::string_view kValueDelims = "=\t\n\r";

// Splits text into tokens the way the classic C tokenizer does: leading delimiters are skipped, a
// token runs to the next delimiter, and exactly that one delimiter is used up with it.
class Tokens {
public:
    explicit Tokens(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next(std::string_view delims) {
        std::size_t start = rest_.find_first_not_of(delims);
        if (start == std::string_view::npos) {
            rest_.remove_prefix(rest_.size());
            return std::nullopt;
        }
        rest_.remove_prefix(start);
        std::size_t end = rest_.find_first_of(delims);
        std::string_view token = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return token;
    }

private:
    std::string_view rest_;
};

std::string_view skipBlanks(std::string_view s) {
    std::size_t n = s.find_first_not_of(' ');
    return s.substr(n == std::string_view::npos ? s.size() : n);  // keeps pointing into the line
}

// A label that carries its value behind it. The value starts `skip` bytes after the label's start
// (the label and one separator) and ends at the first of `stops`; the line is cut there, so the labels
// tested later see only the text before the cut.
enum class LabelEffect { None, ClockTime, TimeStamp };

struct ValueLabel {
    std::string_view label;
    std::string_view kind;
    std::string_view stops;
    LabelEffect effect;
};

constexpr ValueLabel kValueLabels[] = {
    {"CALLER'S NUMBER:", "NMBR", kKindDelims, LabelEffect::ClockTime},
    {"CALLER NUMBER:", "NMBR", kKindDelims, LabelEffect::None},
    {"CALLER NAME:", "NAME", kValueDelims, LabelEffect::TimeStamp},
};

// A label that stands for a fixed number text.
struct FixedLabel {
    std::string_view label;
    std::string_view value;
};

constexpr FixedLabel kFixedLabels[] = {
    {"REASON FOR NO NUMBER: OUT-OF-AREA", "O"},
    {"REASON FOR NO NAME: PRIVACY", "P"},
};

void setDisplayTimeFromClock(AppState& state) {
    std::string now = formatTimeC("%m/%d %H:%M", localTimeOf(wallClockNow()));
    std::lock_guard lock(state.textMutex);
    setText(state.displayTime, now);
}

}  // namespace

void pollModemInput(AppState& state) {
    // The port is looked at again for every byte: call handling may run for seconds inside
    // takeModemByte, and a port that went away meanwhile ends the loop as if it were empty.
    SerialPort* port = state.modemPort.get();
    while (port && serialDataAvailable(port)) {
        int byte = serialReadByte(port);
        if (byte < 0) return;
        takeModemByte(state, static_cast<unsigned char>(byte));
    }
}

void takeModemByte(AppState& state, unsigned char byte) {
    if (state.traceFile != nullptr) {
        std::fputc(byte, state.traceFile);
        std::fflush(state.traceFile);
    }
    if (state.lineLen < 0 || state.lineLen > kMaxLineLen) state.lineLen = 0;
    state.lineBuf[state.lineLen] = static_cast<char>(byte);
    if (byte == '\r') {
        state.lineBuf[state.lineLen + 1] = '\0';
        parseModemLine(state);
        state.lineLen = 0;
        return;
    }
    if (++state.lineLen > kMaxLineLen) state.lineLen = 0;
}

void parseModemLine(AppState& state) {
    // The line's text ends at its first zero byte (the terminator behind the carriage return, or a
    // zero that came from the modem).
    std::string_view line = textOf(state.lineBuf);
    if (line.size() >= kLongLine) {
        logTimeStamp(state);
        appendToLog(kLongLineNote);
        return;
    }

    // A private copy: the lookups and announcements below may take seconds, and the labels cut it.
    char copyBuf[kLongLine + 1];
    setText(copyBuf, line);
    std::string_view copy = textOf(copyBuf);

    Tokens tokens(copy);
    std::optional<std::string_view> kindToken = tokens.next(kKindDelims);
    std::optional<std::string_view> valueToken = tokens.next(kValueDelims);
    if (!kindToken) return;
    std::string_view kind = *kindToken;

    if (kind == "RING") handleRing(state);
    if (!valueToken) return;
    std::string_view value = skipBlanks(*valueToken);

    if (kind == "DATE") return;
    if (copy.find("TIME:") != std::string_view::npos) return;
    if (kind == "TIME") return;

    for (const ValueLabel& l : kValueLabels) {
        std::size_t at = copy.find(l.label);
        if (at == std::string_view::npos) continue;
        kind = l.kind;
        std::size_t start = at + l.label.size() + 1;
        if (start > copy.size()) start = copy.size();
        std::size_t cut = copy.find_first_of(l.stops, start);
        if (cut == std::string_view::npos) cut = copy.size();
        value = copy.substr(start, cut - start);
        copy = copy.substr(0, cut);
        if (l.effect == LabelEffect::ClockTime) setDisplayTimeFromClock(state);
        if (l.effect == LabelEffect::TimeStamp) logTimeStamp(state);
    }
    for (const FixedLabel& l : kFixedLabels) {
        if (copy.find(l.label) == std::string_view::npos) continue;
        kind = "NMBR";
        value = l.value;
    }

    if (kind == "NAME") {
        handleName(state, value);
    } else if (kind == "NMBR" || kind == "CALR") {
        handleNumber(state, value);
    }
}

}  // namespace rv
