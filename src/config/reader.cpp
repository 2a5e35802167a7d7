// The configuration grammar and the reading of one file.
//
// The grammar is a table: for each state the tokens it accepts, the state that follows and the
// action to run. State 0 is the start of a line and the place between rules; every rule runs from
// its key back to state 0 on one line. An action runs only when the token that completes its part of
// a rule is accepted, so a rule broken off by a syntax error changes nothing (the values of a window
// position collected so far wait in the scratch block until the next position key empties them).
// A token that a state does not accept is a syntax error: one line in errlog.txt, the rest of the
// line is dropped and reading goes on in state 0 with the next line.

#include <string>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/tokenizer.h"
#include "state/app_state.h"
#include "log/log.h"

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

// ORDER ACTIONS: the actions in the order of their numbers; runAction has one case for each.
enum class Act : uint8_t {
    None,
    Position,      // 1: collect a window-position value; the sixth one applies the rule
    Pager,         // 2
    PagerSch,      // 3
    PageDelay,     // 4: PageTime number, PageDelay number
    PageAt,        // 5: PageTime day time
    DataBits,      // 6
    Parity,        // 7
    Port,          // 8
    StopBits,      // 9
    Baud,          // 10
    WaveFile,      // 11
    BmpFile,       // 12
    ClosePort,     // 13
    PrgRun,        // 14
    MatchName,     // 15
    SaveNames,     // 16
    ModemInit,     // 17
    ModemType,     // 18
    Stretch,       // 19
    Section,       // 20: hand the entry built so far over, start a new one
    PhoneNumber,   // 21
    RingWav,       // 22
    PageClear,     // 23
    PageWho,       // 24
    BlockCall,     // 25
    PageRange,     // 26: PageFromTo day time time
    PagerAT,       // 27
    Override,      // 28
    PagerLogging,  // 29
    Count
};
static_assert(static_cast<int>(Act::Count) == 30, "29 actions and none");

struct Rule {
    uint8_t state;
    TokSet accepts;
    uint8_t next;
    Act action;
};

constexpr TokSet kSwitch = tokens(Tok::Enabled, Tok::Disabled);

// In the comments: switch is Enabled or Disabled; state is a number or Open, Closed, Icon or
// Zoomed; parity is Even, Odd, None, Space or Mark; modem is Supra, zoom or ZyXel; Position stands
// for MainWinPosition and ViewWinPosition, whose key and five values all go to the position list.
constexpr Rule kGrammar[] = {
    // state 0: the start of a line, and between rules
    {0, tokens(Tok::MainWinPosition), 1, Act::Position},  // MainWinPosition = number number number number state
    {0, tokens(Tok::ViewWinPosition), 1, Act::Position},  // ViewWinPosition = number number number number state
    {0, tokens(Tok::Pager), 7, Act::None},                // Pager = switch
    {0, tokens(Tok::PagerSch), 9, Act::None},             // PagerSch = switch
    {0, tokens(Tok::PageTime), 11, Act::None},            // PageTime = number | PageTime = day time
    {0, tokens(Tok::DataBits), 14, Act::None},            // DataBits = number
    {0, tokens(Tok::Parity), 16, Act::None},              // Parity = parity
    {0, tokens(Tok::Port), 18, Act::None},                // Port = string
    {0, tokens(Tok::StopBits), 20, Act::None},            // StopBits = number
    {0, tokens(Tok::Baud), 22, Act::None},                // Baud = number
    {0, tokens(Tok::Comment), 0, Act::None},              // ; comment (it has read its line end)
    {0, tokens(Tok::WaveFile), 24, Act::None},            // WaveFile = string
    {0, tokens(Tok::BmpFile), 26, Act::None},             // BmpFile = string
    {0, tokens(Tok::ClosePort), 28, Act::None},           // ClosePort = switch
    {0, tokens(Tok::PrgRun), 30, Act::None},              // PrgRun = string
    {0, tokens(Tok::Section), 0, Act::Section},           // [name]
    {0, tokens(Tok::MatchName), 32, Act::None},           // MatchName = string
    {0, tokens(Tok::SaveNamesOnExit), 34, Act::None},     // SaveNamesOnExit = switch
    {0, tokens(Tok::EndOfLine), 0, Act::None},            // an empty line, or the end of a rule's line
    {0, tokens(Tok::ModemInitString), 36, Act::None},     // ModemInitString = string
    {0, tokens(Tok::ModemType), 38, Act::None},           // ModemType = modem
    {0, tokens(Tok::StretchPicture), 40, Act::None},      // StretchPicture = switch
    {0, tokens(Tok::PhoneNumber), 42, Act::None},         // PhoneNumber = string
    {0, tokens(Tok::PageClear), 46, Act::None},           // PageClear = day time
    {0, tokens(Tok::RingWav), 44, Act::None},             // RingWav = string
    {0, tokens(Tok::PageWho), 49, Act::None},             // PageWho = string
    {0, tokens(Tok::BlockCall), 51, Act::None},           // BlockCall = switch
    {0, tokens(Tok::PageFromTo), 53, Act::None},          // PageFromTo = day time time
    {0, tokens(Tok::PagerAT), 57, Act::None},             // PagerAT = switch
    {0, tokens(Tok::PagerSchAtOverride), 59, Act::None},  // PagerSchAtOverride = switch
    {0, tokens(Tok::PageDelay), 61, Act::None},           // PageDelay = number
    {0, tokens(Tok::PagerLogging), 63, Act::None},        // PagerLogging = switch

    {1, tokens(Tok::Equals), 2, Act::None},        // Position = number number number number state
    {2, tokens(Tok::Number), 3, Act::Position},    // Position = number number number number state
    {3, tokens(Tok::Number), 4, Act::Position},    // Position = number number number number state
    {4, tokens(Tok::Number), 5, Act::Position},    // Position = number number number number state
    {5, tokens(Tok::Number), 6, Act::Position},    // Position = number number number number state
    {6, tokens(Tok::Number, Tok::Open, Tok::Closed, Tok::Icon, Tok::Zoomed), 0,
     Act::Position},                               // Position = number number number number state
    {7, tokens(Tok::Equals), 8, Act::None},        // Pager = switch
    {8, kSwitch, 0, Act::Pager},                   // Pager = switch
    {9, tokens(Tok::Equals), 10, Act::None},       // PagerSch = switch
    {10, kSwitch, 0, Act::PagerSch},               // PagerSch = switch
    {11, tokens(Tok::Equals), 12, Act::None},      // PageTime = number | PageTime = day time
    {12, tokens(Tok::Number), 0, Act::PageDelay},  // PageTime = number
    {12, tokens(Tok::Day), 13, Act::None},         // PageTime = day time
    {13, tokens(Tok::Time), 0, Act::PageAt},       // PageTime = day time
    {14, tokens(Tok::Equals), 15, Act::None},      // DataBits = number
    {15, tokens(Tok::Number), 0, Act::DataBits},   // DataBits = number
    {16, tokens(Tok::Equals), 17, Act::None},      // Parity = parity
    {17, tokens(Tok::Even, Tok::Odd, Tok::None, Tok::Space, Tok::Mark), 0,
     Act::Parity},                                 // Parity = parity
    {18, tokens(Tok::Equals), 19, Act::None},      // Port = string
    {19, tokens(Tok::String), 0, Act::Port},       // Port = string
    {20, tokens(Tok::Equals), 21, Act::None},      // StopBits = number
    {21, tokens(Tok::Number), 0, Act::StopBits},   // StopBits = number
    {22, tokens(Tok::Equals), 23, Act::None},      // Baud = number
    {23, tokens(Tok::Number), 0, Act::Baud},       // Baud = number
    {24, tokens(Tok::Equals), 25, Act::None},      // WaveFile = string
    {25, tokens(Tok::String), 0, Act::WaveFile},   // WaveFile = string
    {26, tokens(Tok::Equals), 27, Act::None},      // BmpFile = string
    {27, tokens(Tok::String), 0, Act::BmpFile},    // BmpFile = string
    {28, tokens(Tok::Equals), 29, Act::None},      // ClosePort = switch
    {29, kSwitch, 0, Act::ClosePort},              // ClosePort = switch
    {30, tokens(Tok::Equals), 31, Act::None},      // PrgRun = string
    {31, tokens(Tok::String), 0, Act::PrgRun},     // PrgRun = string
    {32, tokens(Tok::Equals), 33, Act::None},      // MatchName = string
    {33, tokens(Tok::String), 0, Act::MatchName},  // MatchName = string
    {34, tokens(Tok::Equals), 35, Act::None},      // SaveNamesOnExit = switch
    {35, kSwitch, 0, Act::SaveNames},              // SaveNamesOnExit = switch
    {36, tokens(Tok::Equals), 37, Act::None},      // ModemInitString = string
    {37, tokens(Tok::String), 0, Act::ModemInit},  // ModemInitString = string
    {38, tokens(Tok::Equals), 39, Act::None},      // ModemType = modem
    {39, tokens(Tok::Supra, Tok::Zoom, Tok::ZyXel), 0,
     Act::ModemType},                              // ModemType = modem
    {40, tokens(Tok::Equals), 41, Act::None},      // StretchPicture = switch
    {41, kSwitch, 0, Act::Stretch},                // StretchPicture = switch
    {42, tokens(Tok::Equals), 43, Act::None},      // PhoneNumber = string
    {43, tokens(Tok::String), 0, Act::PhoneNumber},  // PhoneNumber = string
    {44, tokens(Tok::Equals), 45, Act::None},      // RingWav = string
    {45, tokens(Tok::String), 0, Act::RingWav},    // RingWav = string
    {46, tokens(Tok::Equals), 47, Act::None},      // PageClear = day time
    {47, tokens(Tok::Day), 48, Act::None},         // PageClear = day time
    {48, tokens(Tok::Time), 0, Act::PageClear},    // PageClear = day time
    {49, tokens(Tok::Equals), 50, Act::None},      // PageWho = string
    {50, tokens(Tok::String), 0, Act::PageWho},    // PageWho = string
    {51, tokens(Tok::Equals), 52, Act::None},      // BlockCall = switch
    {52, kSwitch, 0, Act::BlockCall},              // BlockCall = switch
    {53, tokens(Tok::Equals), 54, Act::None},      // PageFromTo = day time time
    {54, tokens(Tok::Day), 55, Act::None},         // PageFromTo = day time time
    {55, tokens(Tok::Time), 56, Act::None},        // PageFromTo = day time time
    {56, tokens(Tok::Time), 0, Act::PageRange},    // PageFromTo = day time time
    {57, tokens(Tok::Equals), 58, Act::None},      // PagerAT = switch
    {58, kSwitch, 0, Act::PagerAT},                // PagerAT = switch
    {59, tokens(Tok::Equals), 60, Act::None},      // PagerSchAtOverride = switch
    {60, kSwitch, 0, Act::Override},               // PagerSchAtOverride = switch
    {61, tokens(Tok::Equals), 62, Act::None},      // PageDelay = number
    {62, tokens(Tok::Number), 0, Act::PageDelay},  // PageDelay = number
    {63, tokens(Tok::Equals), 64, Act::None},      // PagerLogging = switch
    {64, kSwitch, 0, Act::PagerLogging},           // PagerLogging = switch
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

const Rule* findRule(int32_t state, Tok t) {
    for (const Rule& r : kGrammar)
        if (r.state == state && r.accepts.has(t)) return &r;
    return nullptr;
}

bool bit0(int32_t v) { return (v & 1) != 0; }

void assignEntryFlag(NameEntry& e, uint8_t bit, int32_t value) {
    e.entryFlags = bit0(value) ? static_cast<uint8_t>(e.entryFlags | bit)
                               : static_cast<uint8_t>(e.entryFlags & ~bit);
}

void applyPosition(ParserScratch& s, AppState& state) {
    if (s.positionCount < kPositionValues) s.positions[s.positionCount++] = s.value;
    if (s.positionCount < kPositionValues) return;
    const int32_t* p = s.positions;
    WindowPos pos{p[1], p[2], p[3], p[4]};
    if (p[0] == tokenValue(Tok::MainWinPosition)) {
        state.mainPos = pos;
        state.mainState = p[5];
    } else if (p[0] == tokenValue(Tok::ViewWinPosition)) {
        state.viewPos = pos;
        state.showPicture.store(bit0(p[5]));
    }
    s.positionCount = 0;
    for (int32_t& v : s.positions) v = 0;
}

// StopBits looks at the number as written: "1.5" is one and a half, "1" one, "2" two; anything
// else leaves the setting alone.
void applyStopBits(const ParserScratch& s, AppState& state) {
    std::string_view text = textOf(s.tokenText);
    if (text.size() >= 3 && text[2] == '5')
        state.stopBits = 2;
    else if (!text.empty() && text[0] == '1')
        state.stopBits = 0;
    else if (!text.empty() && text[0] == '2')
        state.stopBits = 1;
}

void runAction(Act action, ParserScratch& s, AppState& state) {
    NameEntry& e = s.entry;
    std::string_view text = textOf(s.tokenText);
    switch (action) {
    case Act::None: break;
    case Act::Position: applyPosition(s, state); break;
    case Act::Pager: state.flags.assign(flag::pagingEnabled, bit0(s.value)); break;
    case Act::PagerSch: state.flags.assign(flag::pageSchedule, bit0(s.value)); break;
    case Act::PageDelay: state.pageDelay = s.value; break;
    case Act::PageAt:
        addScheduleEntry(state.schedule, static_cast<int32_t>(SchedKind::PageAt), s.day, s.hour, s.minute, 0, 0);
        break;
    case Act::DataBits: state.dataBits = s.value; break;
    case Act::Parity: state.parity = s.value; break;
    case Act::Port: setText(state.portName, text); break;
    case Act::StopBits: applyStopBits(s, state); break;
    case Act::Baud: state.baud = s.value; break;
    case Act::WaveFile:
        if (e.waveCount >= 0 && e.waveCount < kMaxEntryWaves) setText(e.waveFiles[e.waveCount++], text);
        break;
    case Act::BmpFile: setText(e.bmpFile, text); break;
    case Act::ClosePort: assignEntryFlag(e, entry_flag::closePort, s.value); break;
    case Act::PrgRun: setText(e.prgRun, text); break;
    case Act::MatchName: setText(e.matchName, text); break;
    case Act::SaveNames: state.flags.assign(flag::saveNamesOnExit, bit0(s.value)); break;
    case Act::ModemInit: setText(state.modemInit, text); break;
    case Act::ModemType: state.modemType = s.value; break;
    case Act::Stretch: state.flags.assign(flag::stretchPicture, bit0(s.value)); break;
    case Act::Section:
        if (e.name[0] != '\0') commitEntry(state.directory, e);
        e = NameEntry{};
        setText(e.name, text);
        break;
    case Act::PhoneNumber: setText(e.phoneNumber, text); break;
    case Act::RingWav:
        if (state.ringWaveCount >= 0 && state.ringWaveCount < kMaxRingWaves)
            setText(state.ringWaves[state.ringWaveCount++], text);
        break;
    case Act::PageClear:
        addScheduleEntry(state.schedule, static_cast<int32_t>(SchedKind::Clear), s.day, s.hour, s.minute, 0, 0);
        break;
    case Act::PageWho: setText(state.pageWho, text); break;
    case Act::BlockCall: assignEntryFlag(e, entry_flag::blockCall, s.value); break;
    case Act::PageRange:
        addScheduleEntry(state.schedule, static_cast<int32_t>(SchedKind::Range), s.day, s.prevHour,
                         s.prevMinute, s.hour, s.minute);
        break;
    case Act::PagerAT: state.flags.assign(flag::pageAt, bit0(s.value)); break;
    case Act::Override: state.flags.assign(flag::pageOverride, bit0(s.value)); break;
    case Act::PagerLogging: state.flags.assign(flag::logPages, bit0(s.value)); break;
    case Act::Count: break;
    }
}

void reportSyntaxError(const char* fileName, const ParserScratch& s) {
    std::string message = "File: '";
    message += fileName;
    message += "'  Syntax error (";
    message += textOf(s.tokenText);
    message += ") in line - ";
    message += std::to_string(static_cast<long long>(s.line) + 1);
    message += "\n";
    appendToErrorLog(message);
}

}  // namespace

int readConfigFile(AppState& state, const char* fileName) {
    std::string text;
    if (!fileName || !loadTextFile(fileName, text)) return 1;

    ParserScratch s;
    s.input = text;
    bool failed = false;
    for (Tok t = nextToken(s); t != Tok::EndOfFile; t = nextToken(s)) {
        if (const Rule* r = findRule(s.state, t)) {
            runAction(r->action, s, state);
            s.state = r->next;
            continue;
        }
        reportSyntaxError(fileName, s);
        failed = true;
        s.state = 0;
        skipLine(s);
    }
    if (s.entry.name[0] != '\0') commitEntry(state.directory, s.entry);
    return failed ? 1 : 0;
}

}  // namespace rv
