// Modem line assembly and the caller-message parser.
//
// Modems report callers in several dialects, all on one code path:
// - keyword lines ("NMBR = 5550142"), whose first word names the field;
// - labelled lines ("CALLER NUMBER: 5550142"), whose fixed label may stand anywhere in the line;
// - ring lines, some of which carry the caller's number (ISDN adapters, GSM's +CRING with +CLIP);
// - lines that say why a number or name is missing ("REASON FOR NO CALLER NAME: P");
// - the caller-ID alert "CID RING", which is not a ring of the call;
// - a message field the modem could not decode, in hex ("MESG = 0307..."), and a bare number
//   between rings.
// Every comparison is exact and case-sensitive. A number, name or reason is a field of the caller-ID
// block (calls/caller_block.h): the block, not the line, makes the announcement. Lines that carry
// nothing a caller is announced by (DATE, TIME, other MESG fields, CALLING MSG, END MSG, DRON=, the
// number that diverted the call, replies to commands) are ignored.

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
constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";

// A number that a ring line or a line of its own carries has at least this many digits ("RING 1"
// is a distinctive ring, and "2" is RING in numeric replies).
constexpr std::size_t kBareNumberDigits = 2;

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

// The line without its leading delimiters and its trailing blanks and line ends.
std::string_view lineText(std::string_view line) {
    return trimTrailing(skipLeading(line, kKindDelims), " \t\r\n");
}

// Digits only, after an optional '+', at least kBareNumberDigits of them.
bool isBareNumber(std::string_view text) {
    const std::size_t first = !text.empty() && text.front() == '+' ? 1 : 0;
    return text.size() >= first + kBareNumberDigits &&
           text.find_first_not_of(kDigits, first) == std::string_view::npos;
}

// Keyword lines: the line's first word names the field.
struct Keyword {
    std::string_view kind;
    Field field;
};

constexpr Keyword kKeywords[] = {
    {"NMBR", Field::Number},      // Rockwell-type AT#CID=1 manuals: NMBR = 5550142 (or P, or O)
    {"CALR", Field::Number},
    {"DDN_NMBR", Field::Number},  // Rockwell and Conexant chips, a dialable number (Canada; NCID data)
    {"DDN", Field::Number},
    {"NBR", Field::Number},       // Kortex Adaptix (France; mgetty's caller-ID parser): NBR=0140000000
    {"NAME", Field::Name},        // Rockwell-type AT#CID=1 manuals: NAME = DOE JOHN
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
    {"CALLER NUMBER:", Field::Number, kKindDelims, LabelEffect::None},  // ZyXEL manuals, isdn4linux
    {"CallerID:", Field::Number, kKindDelims, LabelEffect::None},       // isdn4linux
    {"CALLER NAME:", Field::Name, kValueDelims, LabelEffect::None},     // ZyXEL manuals
};

// Labels that say why a number or a name is missing; the reason ('O' out of area or unavailable,
// 'P' private) is the first letter of what follows the label, after blanks, '=' and ':'.
struct ReasonLabel {
    std::string_view label;
    Field missing;
};

constexpr ReasonLabel kReasonLabels[] = {
    {"REASON FOR NO CALLER NUMBER:", Field::Number},  // ZyXEL 1496, Motorola (mgetty's caller-ID parser)
    {"REASON FOR NO CALLER NAME:", Field::Name},
    {"REASON FOR NO NUMBER:", Field::Number},
    {"REASON FOR NO NAME:", Field::Name},
    {"REASON NO NMBR", Field::Number},                // Telenetics manual: REASON NO NMBR = Out Of Area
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

// What a line says besides its fields: a ring of the call (and the caller's number, when the ring
// line carries one), or the caller-ID alert.
enum class RingKind { None, Ring, CallerIdAlert };

struct RingLine {
    RingKind kind = RingKind::None;
    std::string_view number;
};

// A ring line, recognised by its first word (`kind`) and, for some forms, the rest of `line`:
//   RING, RING A, RING 1      a plain or distinctive ring (mgetty's ring tests)
//   RING <number>             USR type B: two digits or more (RING 1 is distinctive)
//   RING;<from>[;<to>]        ELSA ISDN adapters
//   RING: <n> DN<k> <number>  Zoom ISDN adapters
//   RING/<msn>                isdn4linux: the number dialled, not the caller's (CALLER NUMBER: follows)
//   +CRING: <type>            GSM and ISDN terminal adapters with AT+CRC=1 (3GPP TS 27.007);
//                             +CLIP: follows with the number
//   CID RING                  the caller-ID alert: BT's alert signal before the message, and on
//                             French lines the report after it; not a ring of the call
RingLine ringLine(std::string_view kind, std::string_view line) {
    RingLine r;
    std::string_view text = lineText(line);
    if (kind == "RING") {
        r.kind = RingKind::Ring;
        std::string_view rest = text.substr(kind.size());
        std::string_view number = skipBlanks(rest);
        if (number.size() < rest.size() && isBareNumber(number)) r.number = number;
    } else if (kind.starts_with("RING;")) {
        r.kind = RingKind::Ring;
        std::string_view from = kind.substr(5);
        r.number = from.substr(0, from.find(';'));
    } else if (kind == "RING:") {
        r.kind = RingKind::Ring;
        Tokens words(text.substr(kind.size()));
        while (auto word = words.next(" ")) {
            const bool line = word->starts_with("DN") && word->size() > 2 &&
                              word->find_first_not_of(kDigits, 2) == std::string_view::npos;
            if (line) {
                r.number = words.next(" ").value_or(std::string_view());
                break;
            }
        }
    } else if (kind.starts_with("RING/") || kind.starts_with("+CRING:")) {
        r.kind = RingKind::Ring;
    } else if (kind == "CID") {
        const bool alert = firstWord(text.substr(kind.size())) == "RING" &&
                           skipBlanks(text.substr(kind.size())).size() == 4;
        if (alert) r.kind = RingKind::CallerIdAlert;
    }
    return r;
}

// A field as a line form gives it: a number or a name, or the reason why one is missing.
struct FieldLine {
    Field field = Field::Number;
    std::string_view value;  // the number or the name; empty for a reason
    char reason = 0;         // 'O' or 'P' when the line gives a reason instead
};

// ZyXEL ISDN adapters (mgetty's caller-ID parser): FM:<number> TO:<msn>, with or without blanks.
std::optional<FieldLine> fromLine(std::string_view text) {
    std::string_view from = firstWord(text.substr(3));
    if (from.empty()) return std::nullopt;
    return FieldLine{Field::Number, from};
}

// The most fields a +CLIP: line has: number, type, subaddress, its type, alpha, CLI validity.
constexpr std::size_t kClipFields = 6;

// +CLIP: "<number>",<type>[,<subaddr>,<satype>[,<alpha>[,<CLI validity>]]] (3GPP TS 27.007), sent by
// GSM modems, USB 3G sticks and ISDN terminal adapters after each ring. An empty number with CLI
// validity 1 is withheld (P), with 2 not available (O). <alpha> is the adapter's own phone book
// entry, not a name the network sent, and is left alone. The fields are split at commas outside
// double quotes, each taken without its quotes.
std::optional<FieldLine> clipLine(std::string_view text) {
    std::string_view fields[kClipFields];
    std::size_t count = 0;
    std::string_view rest = skipBlanks(text.substr(std::string_view("+CLIP:").size()));
    while (count < kClipFields) {
        std::string_view field;
        if (rest.starts_with('"')) {
            const std::size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;  // a quote never closed
            field = rest.substr(1, close - 1);
            rest.remove_prefix(close + 1);
        } else {
            field = trimTrailing(rest.substr(0, rest.find(',')), " ");
            rest.remove_prefix(field.size());
        }
        fields[count++] = field;
        rest = skipBlanks(rest);
        if (!rest.starts_with(',')) break;
        rest = skipBlanks(rest.substr(1));
    }
    if (count == 0) return std::nullopt;
    if (!fields[0].empty()) return FieldLine{Field::Number, fields[0]};
    if (count < kClipFields) return std::nullopt;
    if (fields[5] == "1") return FieldLine{Field::Number, {}, 'P'};
    if (fields[5] == "2") return FieldLine{Field::Number, {}, 'O'};
    return std::nullopt;
}

// A message field that the modem passed on undecoded, in hex: <type><length><data>[<checksum>], each
// a byte in two hex digits (Rockwell-type manuals: "MESG = <data tag><length><data><checksum>").
// Bell Canada sends the caller's number in a field that older modems do not decode, and a modem that
// decodes only the number and name fields passes the reasons on the same way. The types are those
// of the multiple data message format (Bellcore GR-30): 02 the number, 03 a dialable number, 04 why
// no number, 08 why no name. Other types (06, the call qualifier, say) say nothing a caller is
// announced by.
struct MessageType {
    unsigned type;
    Field field;
    bool reason;
};

constexpr MessageType kMessageTypes[] = {
    {0x02, Field::Number, false},  // calling line number
    {0x03, Field::Number, false},  // dialable number: Bell Canada
    {0x04, Field::Number, true},   // reason for no number: O or P
    {0x08, Field::Name, true},     // reason for no name: O or P
};

unsigned hexByte(std::string_view two) {
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        return static_cast<unsigned>(c - 'A' + 10);
    };
    return digit(two[0]) * 16 + digit(two[1]);
}

// The field of the message whose hex text is `hex`, its data decoded into `out`; nothing when the
// text is not such a message or its type carries nothing a caller is announced by.
std::optional<FieldLine> messageLine(std::string_view hex, char (&out)[kLongLine]) {
    hex = trimTrailing(hex, " ");
    const bool bytes = hex.size() >= 4 && hex.size() % 2 == 0;
    if (!bytes || hex.find_first_not_of(kHexDigits) != std::string_view::npos) return std::nullopt;
    const unsigned type = hexByte(hex.substr(0, 2));
    const std::size_t length = hexByte(hex.substr(2, 2));
    const std::size_t after = hex.size() / 2 - 2;  // after type and length: the data and any checksum
    if (length == 0 || (after != length && after != length + 1)) return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<char>(hexByte(hex.substr(4 + 2 * i, 2)));
    }
    const std::string_view data(out, length);
    for (const MessageType& t : kMessageTypes) {
        if (t.type != type) continue;
        if (t.reason) {
            const char reason = data.size() == 1 ? reasonOf(data) : 0;
            if (reason == 0) return std::nullopt;
            return FieldLine{t.field, {}, reason};
        }
        if (!isBareNumber(data)) return std::nullopt;
        return FieldLine{t.field, data};
    }
    return std::nullopt;
}

void setDisplayTimeFromClock(AppState& state) {
    std::string now = formatTimeC("%m/%d %H:%M", localTimeOf(wallClockNow()));
    std::lock_guard lock(state.textMutex);
    setText(state.displayTime, now);
}

// The field a line form gave, if any.
void raise(AppState& state, const std::optional<FieldLine>& f) {
    if (!f) return;
    if (f->reason != 0) {
        handleReason(state, f->field, f->reason);
    } else {
        handleField(state, f->field, f->value);
    }
}

// True while a call rings: a bare number on a line of its own is the caller's only then.
bool callRinging(const AppState& state) { return state.ringCount > 0 || state.callerBlock.open; }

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
    if (ring.kind == RingKind::CallerIdAlert) {
        handleCallerIdAlert(state);
        return;
    }
    if (ring.kind == RingKind::Ring) {
        handleRing(state);
        if (!ring.number.empty()) {
            handleField(state, Field::Number, ring.number);
            return;
        }
        if (kind != "RING") return;  // a plain RING line may still hold a label
    }
    // Lines whose form, not a label, says what they carry.
    const std::string_view text = lineText(copy);
    if (kind.starts_with("FM:")) return raise(state, fromLine(text));
    if (kind.starts_with("+CLIP:")) return raise(state, clipLine(text));
    char decoded[kLongLine];
    if (kind == "MESG") {
        return raise(state, messageLine(valueToken ? skipBlanks(*valueToken) : "", decoded));
    }
    // A modem that sends the number alone, on a line of its own between rings.
    if (!valueToken && isBareNumber(kind) && callRinging(state)) {
        return handleField(state, Field::Number, kind);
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
