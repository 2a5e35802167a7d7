// The configuration grammar and the reading of one file.
//
// The grammar is a table: for each state the tokens it accepts, the state that follows and the
// action to run. Start is the start of a line and the place between rules; every rule runs from its
// key back to Start on one line. A setting's rule is that of its kind (the tokenizer reads its key as
// the kind's token and notes its row of kSettings), and the action applies the value through the
// row's binding. An action runs only when the token that completes its part of a rule is accepted,
// so a rule broken off by a syntax error changes nothing (the values of a window position collected
// so far wait in ParserScratch until the next position key empties them). A token that a state
// does not accept is a syntax error: one line in errlog.txt, the rest of the line is dropped and
// reading goes on at Start with the next line.
//
// The directory entries of a file are gathered aside and published together when the file has been
// read: added to the directory at start-up, replacing it at a re-read, handed over to a program
// that keeps no record (readNameEntries). A re-read runs while the worker threads read the settings
// and lists without a lock, so it applies neither: a setting or list line it meets is reported in
// errlog.txt and left alone. That holds for the live settings too (state/settings.h): a re-read
// of NAME.INI takes the directory, and the live settings change from the menu and the windows
// alone. Every way reads the same grammar and reports the same syntax errors.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "config/config_map.h"
#include "config/file_io.h"
#include "config/tokenizer.h"
#include "state/app_state.h"
#include "log/log.h"
#include "platform/fdio.h"

namespace rv {

namespace {

struct TokSet {
    uint64_t bits = 0;
    constexpr bool has(Tok t) const { return (bits >> static_cast<unsigned>(t)) & 1u; }
};

template <class... T>
constexpr TokSet tokens(T... t) {
    return {((uint64_t{1} << static_cast<unsigned>(t)) | ...)};
}

// ORDER ACTIONS: runAction has one case for each.
enum class Act : uint8_t {
    None,
    // Settings: the row of kSettings is that of the rule's key (ParserScratch::setting).
    PositionValue,  // x, y, cx or cy of a window position: collected
    Position,       // the window state: the row takes the four values collected and the state
    Switch,         // the row takes Enabled or Disabled
    Number,         // the row takes the number (a StopBits row by its text)
    Text,           // the row takes the string
    Choice,         // the row takes the word's value; another row's word is refused
    // The page schedule and the ring waves.
    PageDelay,  // PageTime number: the PageDelay setting
    PageAt,     // PageTime day time
    PageClear,  // PageClear day time
    PageRange,  // PageFromTo day time time
    RingWav,
    // NAME.INI entries.
    Section,  // hand the entry built so far over, start a new one
    PhoneNumber,
    MatchName,
    WaveFile,
    BmpFile,
    ClosePort,
    PrgRun,
    BlockCall,
    Count
};

// Grammar states, named for what they wait for. Start is the start of a line and the place between
// rules.
enum class St : uint8_t {
    Start,
    PositionEquals, PositionX, PositionY, PositionCx, PositionCy, PositionState,
    SwitchEquals, SwitchValue,
    NumberEquals, NumberValue,
    TextEquals, TextValue,
    ChoiceEquals, ChoiceValue,
    PageTimeEquals, PageTimeValue, PageTimeAt,
    PageClearEquals, PageClearDay, PageClearAt,
    PageFromToEquals, PageFromToDay, PageFromToStart, PageFromToEnd,
    RingWavEquals, RingWavValue,
    PhoneNumberEquals, PhoneNumberValue,
    MatchNameEquals, MatchNameValue,
    WaveFileEquals, WaveFileValue,
    BmpFileEquals, BmpFileValue,
    ClosePortEquals, ClosePortValue,
    PrgRunEquals, PrgRunValue,
    BlockCallEquals, BlockCallValue,
};

struct Rule {
    St state;
    TokSet accepts;
    St next;
    Act action;
};

constexpr TokSet kSwitch = tokens(Tok::Enabled, Tok::Disabled);
constexpr TokSet kWindowState = tokens(Tok::Number, Tok::Open, Tok::Closed, Tok::Icon, Tok::Zoomed);

// In the comments: switch is Enabled or Disabled; state is a number or Open, Closed, Icon or Zoomed;
// choice is a word of the key's own list. position-key, switch-key, number-key, text-key and
// choice-key each stand for every key of kSettings (state/settings.h) whose kind reads as that token
// (keyTokenOf: a StopBits row is a number-key).
constexpr Rule kGrammar[] = {
    // Start: the start of a line, and between rules.
    {St::Start, tokens(Tok::PositionKey), St::PositionEquals, Act::None},  // position-key = number number number number state
    {St::Start, tokens(Tok::SwitchKey), St::SwitchEquals, Act::None},      // switch-key = switch
    {St::Start, tokens(Tok::NumberKey), St::NumberEquals, Act::None},      // number-key = number
    {St::Start, tokens(Tok::TextKey), St::TextEquals, Act::None},          // text-key = string
    {St::Start, tokens(Tok::ChoiceKey), St::ChoiceEquals, Act::None},      // choice-key = choice
    {St::Start, tokens(Tok::PageTime), St::PageTimeEquals, Act::None},     // PageTime = number | PageTime = day time
    {St::Start, tokens(Tok::PageClear), St::PageClearEquals, Act::None},   // PageClear = day time
    {St::Start, tokens(Tok::PageFromTo), St::PageFromToEquals, Act::None},  // PageFromTo = day time time
    {St::Start, tokens(Tok::RingWav), St::RingWavEquals, Act::None},       // RingWav = string
    {St::Start, tokens(Tok::Section), St::Start, Act::Section},            // [name]
    {St::Start, tokens(Tok::PhoneNumber), St::PhoneNumberEquals, Act::None},  // PhoneNumber = string
    {St::Start, tokens(Tok::MatchName), St::MatchNameEquals, Act::None},   // MatchName = string
    {St::Start, tokens(Tok::WaveFile), St::WaveFileEquals, Act::None},     // WaveFile = string
    {St::Start, tokens(Tok::BmpFile), St::BmpFileEquals, Act::None},       // BmpFile = string
    {St::Start, tokens(Tok::ClosePort), St::ClosePortEquals, Act::None},   // ClosePort = switch
    {St::Start, tokens(Tok::PrgRun), St::PrgRunEquals, Act::None},         // PrgRun = string
    {St::Start, tokens(Tok::BlockCall), St::BlockCallEquals, Act::None},   // BlockCall = switch
    {St::Start, tokens(Tok::Comment), St::Start, Act::None},     // ; comment (it has read its line end)
    {St::Start, tokens(Tok::EndOfLine), St::Start, Act::None},   // an empty line, or the end of a rule's line

    // Settings, one rule per kind of value.
    {St::PositionEquals, tokens(Tok::Equals), St::PositionX, Act::None},         // position-key = number number number number state
    {St::PositionX, tokens(Tok::Number), St::PositionY, Act::PositionValue},     // position-key = number number number number state
    {St::PositionY, tokens(Tok::Number), St::PositionCx, Act::PositionValue},    // position-key = number number number number state
    {St::PositionCx, tokens(Tok::Number), St::PositionCy, Act::PositionValue},   // position-key = number number number number state
    {St::PositionCy, tokens(Tok::Number), St::PositionState, Act::PositionValue},  // position-key = number number number number state
    {St::PositionState, kWindowState, St::Start, Act::Position},                 // position-key = number number number number state
    {St::SwitchEquals, tokens(Tok::Equals), St::SwitchValue, Act::None},  // switch-key = switch
    {St::SwitchValue, kSwitch, St::Start, Act::Switch},                   // switch-key = switch
    {St::NumberEquals, tokens(Tok::Equals), St::NumberValue, Act::None},  // number-key = number
    {St::NumberValue, tokens(Tok::Number), St::Start, Act::Number},       // number-key = number
    {St::TextEquals, tokens(Tok::Equals), St::TextValue, Act::None},      // text-key = string
    {St::TextValue, tokens(Tok::String), St::Start, Act::Text},           // text-key = string
    {St::ChoiceEquals, tokens(Tok::Equals), St::ChoiceValue, Act::None},  // choice-key = choice
    {St::ChoiceValue, tokens(Tok::Choice), St::Start, Act::Choice},       // choice-key = choice
    {St::ChoiceValue, kSwitch, St::Start, Act::Choice},                   // choice-key = switch (Speak)

    // The page schedule and the ring waves.
    {St::PageTimeEquals, tokens(Tok::Equals), St::PageTimeValue, Act::None},    // PageTime = number | PageTime = day time
    {St::PageTimeValue, tokens(Tok::Number), St::Start, Act::PageDelay},        // PageTime = number
    {St::PageTimeValue, tokens(Tok::Day), St::PageTimeAt, Act::None},           // PageTime = day time
    {St::PageTimeAt, tokens(Tok::Time), St::Start, Act::PageAt},                // PageTime = day time
    {St::PageClearEquals, tokens(Tok::Equals), St::PageClearDay, Act::None},    // PageClear = day time
    {St::PageClearDay, tokens(Tok::Day), St::PageClearAt, Act::None},           // PageClear = day time
    {St::PageClearAt, tokens(Tok::Time), St::Start, Act::PageClear},            // PageClear = day time
    {St::PageFromToEquals, tokens(Tok::Equals), St::PageFromToDay, Act::None},  // PageFromTo = day time time
    {St::PageFromToDay, tokens(Tok::Day), St::PageFromToStart, Act::None},      // PageFromTo = day time time
    {St::PageFromToStart, tokens(Tok::Time), St::PageFromToEnd, Act::None},     // PageFromTo = day time time
    {St::PageFromToEnd, tokens(Tok::Time), St::Start, Act::PageRange},          // PageFromTo = day time time
    {St::RingWavEquals, tokens(Tok::Equals), St::RingWavValue, Act::None},      // RingWav = string
    {St::RingWavValue, tokens(Tok::String), St::Start, Act::RingWav},           // RingWav = string

    // The keys of a NAME.INI entry.
    {St::PhoneNumberEquals, tokens(Tok::Equals), St::PhoneNumberValue, Act::None},  // PhoneNumber = string
    {St::PhoneNumberValue, tokens(Tok::String), St::Start, Act::PhoneNumber},       // PhoneNumber = string
    {St::MatchNameEquals, tokens(Tok::Equals), St::MatchNameValue, Act::None},      // MatchName = string
    {St::MatchNameValue, tokens(Tok::String), St::Start, Act::MatchName},           // MatchName = string
    {St::WaveFileEquals, tokens(Tok::Equals), St::WaveFileValue, Act::None},        // WaveFile = string
    {St::WaveFileValue, tokens(Tok::String), St::Start, Act::WaveFile},             // WaveFile = string
    {St::BmpFileEquals, tokens(Tok::Equals), St::BmpFileValue, Act::None},          // BmpFile = string
    {St::BmpFileValue, tokens(Tok::String), St::Start, Act::BmpFile},               // BmpFile = string
    {St::ClosePortEquals, tokens(Tok::Equals), St::ClosePortValue, Act::None},      // ClosePort = switch
    {St::ClosePortValue, kSwitch, St::Start, Act::ClosePort},                       // ClosePort = switch
    {St::PrgRunEquals, tokens(Tok::Equals), St::PrgRunValue, Act::None},            // PrgRun = string
    {St::PrgRunValue, tokens(Tok::String), St::Start, Act::PrgRun},                 // PrgRun = string
    {St::BlockCallEquals, tokens(Tok::Equals), St::BlockCallValue, Act::None},      // BlockCall = switch
    {St::BlockCallValue, kSwitch, St::Start, Act::BlockCall},                       // BlockCall = switch
};

// Every state a row leads to has rows of its own, and no state accepts one token twice.
constexpr bool grammarIsClosed() {
    for (const Rule& r : kGrammar) {
        bool reached = false;
        for (const Rule& other : kGrammar) {
            if (other.state == r.next) reached = true;
            if (&other != &r && other.state == r.state && (other.accepts.bits & r.accepts.bits)) return false;
        }
        if (!reached) return false;
    }
    return true;
}
static_assert(grammarIsClosed(), "the grammar table leads to a state without rows, or is ambiguous");

// Every settings key token has its rule at the start of a line.
constexpr bool everyKindIsRead() {
    for (const Setting& row : kSettings) {
        bool found = false;
        for (const Rule& r : kGrammar)
            if (r.state == St::Start && r.accepts.has(keyTokenOf(row.kind))) found = true;
        if (!found) return false;
    }
    return true;
}
static_assert(everyKindIsRead(), "a kind of setting has no rule in the grammar");

// Room made for the entries of a file before it is read.
constexpr std::size_t kEntriesAtOnce = 4096;

constexpr int kPageDelayRow = settingIndex("PageDelay");
static_assert(kPageDelayRow >= 0, "PageTime = number sets the PageDelay setting");

const Rule* findRule(St state, Tok t) {
    for (const Rule& r : kGrammar)
        if (r.state == state && r.accepts.has(t)) return &r;
    return nullptr;
}

bool bit0(int32_t v) { return (v & 1) != 0; }

void assignEntryFlag(NameEntry& e, uint8_t bit, int32_t value) {
    e.entryFlags = bit0(value) ? static_cast<uint8_t>(e.entryFlags | bit)
                               : static_cast<uint8_t>(e.entryFlags & ~bit);
}

// StopBits looks at the number as written: "1.5" is one and a half, "1" one, "2" two; anything
// else leaves the setting alone.
void applyStopBits(const Setting& row, std::string_view text, AppState& state) {
    if (text.size() >= 3 && text[2] == '5')
        state.*row.number = 2;
    else if (!text.empty() && text[0] == '1')
        state.*row.number = 0;
    else if (!text.empty() && text[0] == '2')
        state.*row.number = 1;
}

void applyNumber(const Setting& row, const ParserScratch& s, AppState& state) {
    if (row.kind == SettingKind::StopBits) applyStopBits(row, textOf(s.tokenText), state);
    else state.*row.number = s.value;
}

void applyPosition(const Setting& row, const ParserScratch& s, AppState& state) {
    const int32_t* p = s.positions;
    state.*row.position = WindowPos{p[0], p[1], p[2], p[3]};
    if (row.number) state.*row.number = s.value;
    else (state.*row.shown).store(bit0(s.value));
}

enum class ReadMode : uint8_t {
    StartUp,      // settings, lists and entries
    Reread,       // entries only, which replace the directory; settings and lists reported, not applied
    EntriesOnly,  // entries only, handed to the caller; settings and lists passed over silently
};

// One file being read: the record it fills (none when only the entries are wanted), the tokenizer's
// scratch and the directory entries found, which are published together once the file is read; the
// key of the rule in progress (its token and, for a setting, its row) and its line; and where its
// error lines and its map go.
struct Reading {
    AppState* state;
    const char* fileName;
    ReadMode mode;
    ConfigErrors* errors;  // null: errlog.txt
    ConfigMap* map;        // null: not wanted
    ParserScratch s;
    std::vector<NameEntry> entries;
    std::string_view ruleKey;
    Tok ruleToken = Tok::EndOfLine;
    int32_t ruleSetting = -1;
    int32_t ruleLine = 0;
    std::size_t ruleBegin = 0;  // the key's first byte
    // When set, each entry goes to it as it is read instead of into `entries`.
    const std::function<void(const NameEntry&)>* take = nullptr;
};

// One error line, without its time stamp: to errlog.txt, or to the list the caller keeps.
void report(const Reading& r, std::string message) {
    if (r.errors)
        r.errors->push_back(std::move(message));
    else
        appendToErrorLog(message);
}

// Whether a setting or list line read now may change the record. During a re-read the worker
// threads read the settings and lists without a lock, so there it is reported instead: one line in
// errlog.txt naming the file, the key and its line. A read for the entries alone has no record.
bool applies(const Reading& r) {
    if (r.mode == ReadMode::StartUp) return true;
    if (r.mode == ReadMode::EntriesOnly) return false;
    std::string message = "File: '";
    message += r.fileName;
    message += "'  Setting ";
    message += r.ruleKey;
    message += " in line - ";
    message += std::to_string(r.ruleLine);
    message += " is not applied while Ringvane runs\n";
    report(r, std::move(message));
    return false;
}

// Hands the entry built so far over, when it has a name.
void endEntry(Reading& r) {
    if (r.s.entry.name[0] == '\0') return;
    if (r.take) (*r.take)(r.s.entry);
    else r.entries.push_back(r.s.entry);
}

// Runs `action` for the token just accepted. False when the token does not fit after all (a choice
// word of another key), which is then a syntax error like any token the state does not accept.
bool runAction(Act action, Reading& r) {
    ParserScratch& s = r.s;
    AppState* state = r.state;  // null when only the entries are read, where applies(r) never holds
    NameEntry& e = s.entry;
    std::string_view text = textOf(s.tokenText);
    const Setting* row = s.setting >= 0 && s.setting < kSettingCount ? &kSettings[s.setting] : nullptr;
    switch (action) {
    case Act::None: break;
    case Act::PositionValue:
        if (s.positionCount < kPositionValues) s.positions[s.positionCount++] = s.value;
        break;
    case Act::Position:
        if (applies(r)) applyPosition(*row, s, *state);
        break;
    case Act::Switch:
        if (applies(r)) state->flags.assign(row->flagBit, bit0(s.value));
        break;
    case Act::Number:
        if (applies(r)) applyNumber(*row, s, *state);
        break;
    case Act::Text:
        if (applies(r)) row->text.set(*state, text);
        break;
    case Act::Choice: {
        const Choice* c = findChoice(*row, text);
        if (!c) return false;
        if (applies(r)) (*state).*row->number = c->value;
        break;
    }
    case Act::PageDelay:
        if (applies(r)) applyNumber(kSettings[kPageDelayRow], s, *state);
        break;
    case Act::PageAt:
        if (applies(r))
            addScheduleEntry(state->schedule, static_cast<int32_t>(SchedKind::PageAt), s.day, s.hour, s.minute, 0, 0);
        break;
    case Act::PageClear:
        if (applies(r))
            addScheduleEntry(state->schedule, static_cast<int32_t>(SchedKind::Clear), s.day, s.hour, s.minute, 0, 0);
        break;
    case Act::PageRange:
        if (applies(r))
            addScheduleEntry(state->schedule, static_cast<int32_t>(SchedKind::Range), s.day, s.prevHour,
                             s.prevMinute, s.hour, s.minute);
        break;
    case Act::RingWav:
        if (applies(r) && state->ringWaveCount >= 0 && state->ringWaveCount < kMaxRingWaves)
            setText(state->ringWaves[state->ringWaveCount++], text);
        break;
    case Act::Section:
        endEntry(r);
        e = NameEntry{};
        setText(e.name, text);
        break;
    case Act::PhoneNumber: setText(e.phoneNumber, text); break;
    case Act::MatchName: setText(e.matchName, text); break;
    case Act::WaveFile:
        if (e.waveCount >= 0 && e.waveCount < kMaxEntryWaves) setText(e.waveFiles[e.waveCount++], text);
        break;
    case Act::BmpFile: setText(e.bmpFile, text); break;
    case Act::ClosePort: assignEntryFlag(e, entry_flag::closePort, s.value); break;
    case Act::PrgRun: setText(e.prgRun, text); break;
    case Act::BlockCall: assignEntryFlag(e, entry_flag::blockCall, s.value); break;
    case Act::Count: break;
    }
    return true;
}

// What each key takes after its "=", as a syntax error names it. The settings' keys take the form
// of their kind (settingForm); every other key that starts a rule has its row here.
constexpr std::string_view kTextForm = "a text in quotes";
constexpr std::string_view kSwitchForm = "Enabled or Disabled";
struct KeyForm {
    Tok key;
    std::string_view form;
};
constexpr KeyForm kKeyForms[] = {
    {Tok::PageTime, "a day and a time, such as Monday 8:05"},
    {Tok::PageClear, "a day and a time, such as Sunday 0:00"},
    {Tok::PageFromTo, "a day and two times, such as WeekDay 18:00 23:30"},
    {Tok::RingWav, kTextForm},
    {Tok::PhoneNumber, kTextForm},
    {Tok::MatchName, kTextForm},
    {Tok::WaveFile, kTextForm},
    {Tok::BmpFile, kTextForm},
    {Tok::PrgRun, kTextForm},
    {Tok::ClosePort, kSwitchForm},
    {Tok::BlockCall, kSwitchForm},
};

// Every keyword that starts a rule has its form.
constexpr bool everyKeyHasAForm() {
    for (const Rule& r : kGrammar) {
        if (r.state != St::Start || r.next == St::Start) continue;
        for (int t = 0; t < kKeywordTokenCount; ++t) {
            if (!r.accepts.has(static_cast<Tok>(t))) continue;
            bool found = false;
            for (const KeyForm& f : kKeyForms) found = found || f.key == static_cast<Tok>(t);
            if (!found) return false;
        }
    }
    return true;
}
static_assert(everyKeyHasAForm(), "a key of the grammar has no row in kKeyForms");

// "A, B or C".
std::string wordList(std::span<const Choice> choices) {
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
        out += choices[i].word;
    }
    return out;
}

std::string settingForm(const Setting& row) {
    switch (row.kind) {
    case SettingKind::Switch: return std::string(kSwitchForm);
    case SettingKind::Number: return "a number";
    case SettingKind::StopBits:
    case SettingKind::Choice: return wordList(row.choices);
    case SettingKind::Text: return std::string(kTextForm);
    case SettingKind::Position: return "four numbers and a window state, such as 120 300 640 200 Open";
    }
    return {};
}

// What the rule in progress takes: "Baud = a number".
std::string expectedRule(const Reading& r) {
    std::string out(r.ruleKey);
    out += " = ";
    if (r.ruleSetting >= 0 && r.ruleSetting < kSettingCount)
        return out + settingForm(kSettings[r.ruleSetting]);
    for (const KeyForm& f : kKeyForms)
        if (f.key == r.ruleToken) return out + std::string(f.form);
    return out;
}

// The token that does not fit, as the error line shows it: a quoted part with its opening mark, the
// line end in words.
std::string shownToken(Tok t, const ParserScratch& s) {
    if (t == Tok::EndOfLine) return "end of line";
    std::string text(textOf(s.tokenText));
    if (s.openQuote != 0) text.insert(text.begin(), s.openQuote);
    return text;
}

// One line naming the file, the token, the line and what was expected there, for example
// "File: 'SETUP.INI'  Syntax error (fast) in line - 9: expected Baud = a number". A rule stands on
// one line, so its errors name the rule's line, also when the token that does not fit is the line's
// end or a comment that ran to it.
void reportSyntaxError(const Reading& r, Tok t, bool inRule) {
    const ParserScratch& s = r.s;
    std::string message = "File: '";
    message += r.fileName;
    message += "'  Syntax error (";
    message += shownToken(t, s);
    message += ") in line - ";
    message +=
        std::to_string(inRule ? static_cast<long long>(r.ruleLine) : static_cast<long long>(s.line) + 1);
    std::string why;
    if (s.openQuote != 0) why = s.openQuote == '[' ? "the name's ']'" : "the closing quote";
    if (!why.empty()) why += " is missing on this line";
    std::string expected;
    if (inRule)
        expected = "expected " + expectedRule(r);
    else if (why.empty())
        expected = "expected a key or a [name]";
    message += ": " + why + (why.empty() || expected.empty() ? "" : "; ") + expected + "\n";
    report(r, std::move(message));
}

// The key of a rule as the files spell it.
std::string_view keyText(Tok key, const ParserScratch& s) {
    if (const char* text = keywordText(key)) return text;
    if (s.setting >= 0 && s.setting < kSettingCount) return kSettings[s.setting].key;
    return {};
}

// A file that is there but cannot be read is one line in errlog.txt with the reason, as a syntax
// error is; a file that is not there is not an error of the file and is not logged.
void reportUnreadable(const char* fileName) {
    struct stat st{};
    std::string why;
    if (::stat(fileName, &st) != 0) {
        if (errno == ENOENT) return;
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a plain file";
    } else {
        UniqueFd fd(retryEintr([&] { return ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
        why = fd.valid() ? "read failed" : std::strerror(errno);
    }
    appendToErrorLog(std::string("File: '") + fileName + "'  Cannot be read (" + why + ")\n");
}

// The first byte of the token that starts at or after `at`: blanks before it are skipped.
std::size_t tokenBegin(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
    return at;
}

// Notes in the map what the token just accepted completed: a rule, or a section heading.
void mapAccepted(Reading& r, const Rule& rule, St from, std::size_t begin, std::size_t valueBegin) {
    if (!r.map) return;
    if (rule.action == Act::Section) {
        r.map->sections.push_back({r.s.line + 1, begin, r.s.pos, r.s.entry.name[0] != '\0'});
    } else if (from != St::Start && rule.next == St::Start) {
        const int32_t setting = rule.action == Act::PageDelay ? kPageDelayRow : r.ruleSetting;
        r.map->rules.push_back({r.ruleToken, setting, r.ruleLine, r.ruleBegin, valueBegin, r.s.pos});
    }
}

// Reads `text`, the whole of a file with its CR LF line ends made LF, into `reading`: every rule's
// action run, every syntax error reported, the entries gathered. False when it held a syntax error.
bool readText(Reading& reading, std::string_view text) {
    // Every entry starts with a '[': room for that many at once, so that the entries of a usual file
    // are not copied as the list grows. A file of brackets alone gets no more than kEntriesAtOnce.
    const auto brackets = static_cast<std::size_t>(std::count(text.begin(), text.end(), '['));
    if (!reading.take) reading.entries.reserve(std::min(brackets, kEntriesAtOnce));
    ParserScratch& s = reading.s;
    s.input = text;
    St grammarState = St::Start;
    bool failed = false;
    std::size_t valueBegin = 0;  // of the rule in progress
    for (;;) {
        const std::size_t begin = tokenBegin(text, s.pos);
        const Tok t = nextToken(s);
        if (t == Tok::EndOfFile) break;
        const Rule* r = findRule(grammarState, t);
        if (r && grammarState == St::Start) {
            reading.ruleKey = keyText(t, s);
            reading.ruleToken = t;
            const bool settingKey = t >= Tok::SwitchKey && t <= Tok::PositionKey;
            reading.ruleSetting = settingKey ? s.setting : -1;
            reading.ruleLine = s.line + 1;
            reading.ruleBegin = begin;
        }
        if (r && runAction(r->action, reading)) {
            if (t == Tok::Equals) valueBegin = tokenBegin(text, s.pos);
            mapAccepted(reading, *r, grammarState, begin, valueBegin);
            grammarState = r->next;
            continue;
        }
        reportSyntaxError(reading, t, grammarState != St::Start);
        if (reading.map)
            reading.map->errorLines.push_back(grammarState != St::Start ? reading.ruleLine : s.line + 1);
        failed = true;
        grammarState = St::Start;
        // A line end, or a comment that ran to it, has ended the line already: the next one is read.
        if (t != Tok::EndOfLine && t != Tok::Comment) skipLine(s);
    }
    endEntry(reading);
    return !failed;
}

// Loads `reading.fileName` and reads it, noting in the record the version read. False when the file
// cannot be loaded (reported unless missing) or held a syntax error.
bool readInto(Reading& reading) {
    std::string text;
    FileVersion version;
    const char* fileName = reading.fileName;
    const bool loaded = fileName && loadTextFile(fileName, text, &version);
    if (fileName && reading.state) reading.state->fileVersions[fileName] = version;
    if (!loaded) {
        if (fileName) reportUnreadable(fileName);
        return false;
    }
    return readText(reading, text);
}

// Hands the entries gathered to the directory: they replace it at a re-read and are added to it at
// start-up.
int publish(AppState& state, Reading& reading, bool clean) {
    if (reading.mode == ReadMode::Reread)
        replaceEntries(state.directory, std::move(reading.entries));
    else
        appendEntries(state.directory, std::move(reading.entries));
    return clean ? 0 : 1;
}

int readFile(AppState& state, const char* fileName, ReadMode mode) {
    Reading reading{&state, fileName, mode, nullptr, nullptr, {}, {}, {}};
    // A file that could not be loaded has no entries: the directory is emptied at a re-read, and
    // left as it is at start-up.
    const bool clean = readInto(reading);
    return publish(state, reading, clean);
}

}  // namespace

int readConfigFile(AppState& state, const char* fileName) { return readFile(state, fileName, ReadMode::StartUp); }

int rereadNameFile(AppState& state, const char* fileName) { return readFile(state, fileName, ReadMode::Reread); }

int readNameEntries(const char* fileName, std::vector<NameEntry>& entries) {
    Reading reading{nullptr, fileName, ReadMode::EntriesOnly, nullptr, nullptr, {}, {}, {}};
    const bool clean = readInto(reading);
    entries = std::move(reading.entries);
    return clean ? 0 : 1;
}

int readNameEntries(const char* fileName, const std::function<void(const NameEntry&)>& take) {
    Reading reading{nullptr, fileName, ReadMode::EntriesOnly, nullptr, nullptr, {}, {}, {}};
    reading.take = &take;
    return readInto(reading) ? 0 : 1;
}

int readConfigText(AppState& state, std::string_view text, const char* fileName, ConfigErrors* errors,
                   ConfigMap* map) {
    Reading reading{&state, fileName, ReadMode::StartUp, errors, map, {}, {}, {}};
    const bool clean = readText(reading, text);
    return publish(state, reading, clean);
}

}  // namespace rv
