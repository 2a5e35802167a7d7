// Modem line assembly and the caller-message parser.
//
// Modems report callers in several dialects, all on one code path:
// - keyword lines ("NMBR = 5550142"), whose first word names the item;
// - labelled lines ("CALLER NUMBER: 5550142"), whose fixed label may stand anywhere in the line;
// - ring lines, some of which carry the caller's number (ISDN adapters);
// - lines that say why a number or name is missing ("REASON FOR NO CALLER NAME: P").
// Every comparison is exact and case-sensitive. A number, name or reason is a field of the caller-ID
// block (calls/caller_block.h): the block, not the line, makes the announcement. Lines that carry
// nothing a caller is announced by (DATE, TIME, MESG, CALLING MSG, END MSG, DRON=, replies to
// commands) are ignored.

#include "calls/modem_input.h"

#include <cstdio>
#include <optional>

#include "calls/call_handling.h"
#include "calls/caller_block.h"
#include "state/app_state.h"
#include "state/text.h"
#include "log/log.h"
#include "modem/serial_port.h"
#include "platform/clock.h"

namespace rv {

namespace {

constexpr std::size_t kLongLine = 99;     // lines this long, with their carriage return, are refused
constexpr std::string_view kLongLineNote = "Error - buffer to big\n";

constexpr std::string_view kKindDelims = " =\t\n\r";
constexpr std::string_view kValueDelims = "=\t\n\r";
constexpr std::string_view kDigits = "0123456789";

// Splits text into tokens: leading delimiters are skipped, a token runs to the next delimiter, and
// exactly that one delimiter is used up with it, so a value keeps the blanks inside it.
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

std::string_view skipLeading(std::string_view s, std::string_view chars) {
    std::size_t n = s.find_first_not_of(chars);
    return s.substr(n == std::string_view::npos ? s.size() : n);  // keeps pointing into the line
}

std::string_view skipBlanks(std::string_view s) { return skipLeading(s, " "); }

std::string_view trimTrailing(std::string_view s, std::string_view chars) {
    std::size_t n = s.find_last_not_of(chars);
    return s.substr(0, n == std::string_view::npos ? 0 : n + 1);
}

// The first word of `s` after blanks: up to the next blank.
std::string_view firstWord(std::string_view s) {
    s = skipBlanks(s);
    return s.substr(0, s.find(' '));
}

// Keyword lines: the line's first word names the field.
struct Keyword {
    std::string_view kind;
    Field field;
};

constexpr Keyword kKeywords[] = {
    {"NMBR", Field::Number},      // Rockwell and kin: NMBR = 5550142 (or P, or O)
    {"CALR", Field::Number},
    {"DDN_NMBR", Field::Number},  // Rockwell and Conexant chips: a dialable number (Canada)
    {"DDN", Field::Number},
    {"NBR", Field::Number},       // Kortex (France): NBR=0140000000
    {"NAME", Field::Name},
};

// A label that carries its value behind it. The value starts `skip` bytes after the label's start
// (the label and one separator) and ends at the first of `stops`; the line is cut there, so the labels
// tested later see only the text before the cut.
enum class LabelEffect { None, ClockTime };

struct ValueLabel {
    std::string_view label;
    Field field;
    std::string_view stops;
    LabelEffect effect;
};

constexpr ValueLabel kValueLabels[] = {
    {"CALLER'S NUMBER:", Field::Number, kKindDelims, LabelEffect::ClockTime},
    {"CALLER NUMBER:", Field::Number, kKindDelims, LabelEffect::None},  // ZyXEL, isdn4linux
    {"CALLER NAME:", Field::Name, kValueDelims, LabelEffect::None},     // ZyXEL
};

// Labels that say why a number or a name is missing; the reason ('O' out of area or unavailable,
// 'P' private) is the first letter of what follows the label, after blanks, '=' and ':'.
struct ReasonLabel {
    std::string_view label;
    Field missing;
};

constexpr ReasonLabel kReasonLabels[] = {
    {"REASON FOR NO CALLER NUMBER:", Field::Number},  // ZyXEL, Motorola
    {"REASON FOR NO CALLER NAME:", Field::Name},
    {"REASON FOR NO NUMBER:", Field::Number},
    {"REASON FOR NO NAME:", Field::Name},
    {"REASON NO NMBR", Field::Number},                // Telenetics: REASON NO NMBR = Out Of Area
    {"REASON NO NAME", Field::Name},
};

// The value labels also stand inside the reason labels ("REASON FOR NO CALLER NAME:"); such an
// occurrence is the reason's, not a value's.
constexpr std::string_view kReasonPrefix = "REASON FOR NO ";

std::size_t findValueLabel(std::string_view line, std::string_view label) {
    for (std::size_t at = line.find(label); at != std::string_view::npos; at = line.find(label, at + 1)) {
        bool insideReason = at >= kReasonPrefix.size() &&
                            line.substr(at - kReasonPrefix.size(), kReasonPrefix.size()) == kReasonPrefix;
        if (!insideReason) return at;
    }
    return std::string_view::npos;
}

// 'O', 'P', or 0 for a reason the program does not know.
char reasonOf(std::string_view text) {
    text = skipLeading(text, " \t=:");
    if (text.empty()) return 0;
    switch (text.front()) {
        case 'O': case 'o': return 'O';
        case 'P': case 'p': return 'P';
        default: return 0;
    }
}

// What a ring line says: whether it is a ring, and the caller's number when it carries one.
struct RingLine {
    bool ring = false;
    std::string_view number;
};

// A ring line, recognised by its first word (`kind`) and, for some forms, the rest of `line`:
//   RING, RING A, RING 1      a plain or distinctive ring
//   RING <number>             USR type B: two digits or more (RING 1 is distinctive)
//   RING;<from>[;<to>]        ELSA ISDN adapters
//   RING: <n> DN<k> <number>  Zoom ISDN adapters
//   RING/<msn>                isdn4linux: the number dialled, not the caller's (CALLER NUMBER: follows)
//   CID RING                  a ring announced by the caller-ID circuit
RingLine ringLine(std::string_view kind, std::string_view line) {
    RingLine r;
    std::string_view text = trimTrailing(skipLeading(line, kKindDelims), " \t\r\n");
    if (kind == "RING") {
        r.ring = true;
        std::string_view rest = text.substr(kind.size());
        std::string_view number = skipBlanks(rest);
        const std::size_t firstDigit = !number.empty() && number.front() == '+' ? 1 : 0;
        const bool digits =
            number.size() >= 2 && number.find_first_not_of(kDigits, firstDigit) == std::string_view::npos;
        if (number.size() < rest.size() && digits) r.number = number;
    } else if (kind.starts_with("RING;")) {
        r.ring = true;
        std::string_view from = kind.substr(5);
        r.number = from.substr(0, from.find(';'));
    } else if (kind == "RING:") {
        r.ring = true;
        Tokens words(text.substr(kind.size()));
        while (auto word = words.next(" ")) {
            const bool line = word->starts_with("DN") && word->size() > 2 &&
                              word->find_first_not_of(kDigits, 2) == std::string_view::npos;
            if (line) {
                r.number = words.next(" ").value_or(std::string_view());
                break;
            }
        }
    } else if (kind.starts_with("RING/")) {
        r.ring = true;
    } else if (kind == "CID") {
        r.ring = firstWord(text.substr(kind.size())) == "RING" &&
                 skipBlanks(text.substr(kind.size())).size() == 4;
    }
    return r;
}

void setDisplayTimeFromClock(AppState& state) {
    std::string now = formatTimeC("%m/%d %H:%M", localTimeOf(wallClockNow()));
    std::lock_guard lock(state.textMutex);
    setText(state.displayTime, now);
}

// Parses one line, up to and including its carriage return.
void parseLine(AppState& state, std::string_view line) {
    if (line.size() >= kLongLine) {
        logStamped(state, kLongLineNote);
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

    const RingLine ring = ringLine(kind, copy);
    if (ring.ring) {
        handleRing(state);
        if (!ring.number.empty()) {
            handleField(state, Field::Number, ring.number);
            return;
        }
        if (kind != "RING") return;  // a plain RING line may still hold a label
    }
    // ZyXEL ISDN adapters: FM:<number> TO:<msn>, with or without blanks.
    if (kind.starts_with("FM:")) {
        std::string_view text = trimTrailing(skipLeading(copy, kKindDelims), " \t\r\n");
        std::string_view from = firstWord(text.substr(3));
        if (!from.empty()) handleField(state, Field::Number, from);
        return;
    }

    if (!valueToken) return;
    std::string_view value = skipBlanks(*valueToken);

    if (kind == "DATE") return;
    if (copy.find("TIME:") != std::string_view::npos) return;
    if (kind == "TIME") return;

    std::optional<Field> field;
    for (const ValueLabel& l : kValueLabels) {
        std::size_t at = findValueLabel(copy, l.label);
        if (at == std::string_view::npos) continue;
        field = l.field;
        std::size_t start = at + l.label.size() + 1;
        if (start > copy.size()) start = copy.size();
        std::size_t cut = copy.find_first_of(l.stops, start);
        if (cut == std::string_view::npos) cut = copy.size();
        value = copy.substr(start, cut - start);
        copy = copy.substr(0, cut);
        if (l.effect == LabelEffect::ClockTime) setDisplayTimeFromClock(state);
    }
    if (!field) {
        for (const ReasonLabel& l : kReasonLabels) {
            std::size_t at = copy.find(l.label);
            if (at == std::string_view::npos) continue;
            const char reason = reasonOf(copy.substr(at + l.label.size()));
            if (reason != 0) handleReason(state, l.missing, reason);
            return;
        }
        for (const Keyword& k : kKeywords)
            if (kind == k.kind) field = k.field;
    }
    if (field) handleField(state, *field, value);
}

}  // namespace

void LineAssembly::poll() {
    // The ring is looked at again for every byte: call handling may run for seconds inside take(),
    // and what arrived meanwhile is taken in the same pass. A lost port still gives the bytes it
    // received before the loss; the modem thread releases it after this pass.
    SerialPort* port = state_.modemPort.get();
    bool heard = false;
    while (port && port->dataAvailable()) {
        std::optional<uint8_t> byte = port->readByte();
        if (!byte) break;
        heard = true;
        take(*byte);
    }
    // Bytes of a line not yet ended still belong to the block being gathered.
    if (heard) noteModemHeard(state_, monotonicMs());
}

void LineAssembly::take(unsigned char byte) {
    if (state_.traceFile != nullptr) {
        std::fputc(byte, state_.traceFile);
        std::fflush(state_.traceFile);
    }
    line_[length_] = static_cast<char>(byte);
    if (byte == '\r') {
        line_[length_ + 1] = '\0';
        // The line's text ends at its first zero byte: the terminator behind the carriage return,
        // or a zero that came from the modem.
        parseLine(state_, textOf(line_));
        length_ = 0;
        return;
    }
    if (++length_ > kMaxLength) length_ = 0;
}

void LineAssembly::take(std::string_view bytes) {
    for (char c : bytes) take(static_cast<unsigned char>(c));
}

}  // namespace rv
