// The SETUP.INI and NAME.INI writers.
//
// Both files are generated afresh in one fixed layout that the reader takes back: every setting in
// a fixed order, whether or not the file held it; what the user typed besides (comments, blank
// lines, order) is not kept. Every keyword is spelled through the keyword table. The text is built
// in memory and then replaces the old file in one step (file_io.h).

#include <cstdarg>
#include <cstdio>
#include <string>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/keywords.h"
#include "state/app_state.h"

namespace rv {

namespace {

void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

const char* switchText(bool on) { return keywordText(on ? Tok::Enabled : Tok::Disabled); }

// The window-state word by its name, or as its number when it has none (the reader takes both).
std::string windowStateText(int32_t state) {
    const char* name = keywordTextByValue(Tok::Open, Tok::Zoomed, state);
    return name ? name : std::to_string(state);
}

// ---------------------------------------------------------------------------------------------------
// SETUP.INI: one row per line (or group of lines), in file order. Each format takes the key's text
// first; `write` supplies the values.

struct SettingRow;
using WriteRow = void (*)(std::string& out, const SettingRow& row, const AppState& s);

struct SettingRow {
    Tok key;
    const char* format;
    WriteRow write;
};

const char* keyOf(const SettingRow& row) { return keywordText(row.key); }

template <uint32_t Bit>
void flagValue(std::string& out, const SettingRow& row, const AppState& s) {
    appendf(out, row.format, keyOf(row), switchText(s.flags.test(Bit)));
}

template <auto Field>
void textValue(std::string& out, const SettingRow& row, const AppState& s) {
    appendf(out, row.format, keyOf(row), static_cast<const char*>(s.*Field));
}

template <auto Field>
void numberValue(std::string& out, const SettingRow& row, const AppState& s) {
    appendf(out, row.format, keyOf(row), static_cast<int>(s.*Field));
}

void mainPosition(std::string& out, const SettingRow& row, const AppState& s) {
    const WindowPos& p = s.mainPos;
    appendf(out, row.format, keyOf(row), p.x, p.y, p.cx, p.cy, windowStateText(s.mainState).c_str());
}

void viewPosition(std::string& out, const SettingRow& row, const AppState& s) {
    const WindowPos& p = s.viewPos;
    appendf(out, row.format, keyOf(row), p.x, p.y, p.cx, p.cy, keywordText(s.showPicture.load() ? Tok::Open : Tok::Closed));
}

void modemType(std::string& out, const SettingRow& row, const AppState& s) {
    const char* name = keywordTextByValue(Tok::Supra, Tok::ZyXel, s.modemType);
    appendf(out, row.format, keyOf(row), name ? name : keywordText(Tok::Supra));
}

// A code with no name (0 before any Parity line was read) is written as None.
void parity(std::string& out, const SettingRow& row, const AppState& s) {
    const char* name = keywordTextByValue(Tok::Even, Tok::Mark, s.parity);
    appendf(out, row.format, keyOf(row), name ? name : keywordText(Tok::None));
}

void stopBits(std::string& out, const SettingRow& row, const AppState& s) {
    static constexpr const char* kTexts[] = {"1", "2", "1.5"};
    bool known = s.stopBits >= 0 && s.stopBits < 3;
    appendf(out, row.format, keyOf(row), kTexts[known ? s.stopBits : 0]);
}

// The schedule: day by day from Sunday, each day's entries in list order. An entry read for WeekDay
// or Everyday was stored once per day and comes back as one line per day.
struct ScheduleLine {
    Tok key;
    const char* format;  // key, day, hour, minute, end hour, end minute
};
constexpr ScheduleLine kScheduleLines[] = {
    {Tok::PageTime, "%s\t\t= %s %d:%2.2d\n"},              // SchedKind::PageAt
    {Tok::PageClear, "%s\t\t= %s %d:%2.2d\n"},             // SchedKind::Clear
    {Tok::PageFromTo, "%s\t\t= %s %d:%2.2d %d:%2.2d\n"},  // SchedKind::Range
};

void schedule(std::string& out, const SettingRow&, const AppState& s) {
    for (int32_t day = 0; day < kDaysPerWeek; ++day) {
        const DaySchedule& d = s.schedule[day];
        const char* dayName = keywordTextByValue(Tok::Day, Tok::Day, day);
        for (int32_t i = 0; i < d.count && i < kMaxDayEntries; ++i) {
            const SchedEntry& e = d.entries[i];
            if (e.kind < 0 || e.kind >= static_cast<int32_t>(std::size(kScheduleLines))) continue;
            const ScheduleLine& line = kScheduleLines[e.kind];
            appendf(out, line.format, keywordText(line.key), dayName, e.hour, e.minute, e.endHour, e.endMinute);
        }
    }
}

void ringWaves(std::string& out, const SettingRow& row, const AppState& s) {
    for (int32_t i = 0; i < s.ringWaveCount && i < kMaxRingWaves; ++i)
        appendf(out, row.format, keyOf(row), s.ringWaves[i]);
}

constexpr SettingRow kSettings[] = {
    {Tok::MainWinPosition, "%s\t= %d %d %d %d %s\n", mainPosition},
    {Tok::ViewWinPosition, "%s\t= %d %d %d %d %s\n", viewPosition},
    {Tok::ModemType, "%s\t\t= %s\n", modemType},
    {Tok::StretchPicture, "%s\t\t= %s\n", flagValue<flag::stretchPicture>},
    {Tok::ModemInitString, "%s\t= \"%s\"\n", textValue<&AppState::modemInit>},
    {Tok::SaveNamesOnExit, "%s\t= %s\n", flagValue<flag::saveNamesOnExit>},
    {Tok::Port, "%s\t\t\t= \"%s\"\n", textValue<&AppState::portName>},
    {Tok::Baud, "%s\t\t\t= %d\n", numberValue<&AppState::baud>},
    {Tok::Parity, "%s\t\t\t= %s\n", parity},
    {Tok::DataBits, "%s\t\t= %d\n", numberValue<&AppState::dataBits>},
    {Tok::StopBits, "%s\t\t= %s\n", stopBits},
    {Tok::Pager, "%s\t\t\t= %s\n", flagValue<flag::pagingEnabled>},
    {Tok::PagerSchAtOverride, "%s\t= %s\n", flagValue<flag::pageOverride>},
    {Tok::PagerLogging, "%s\t\t= %s\n", flagValue<flag::logPages>},
    {Tok::PagerSch, "%s\t\t= %s\n", flagValue<flag::pageSchedule>},
    {Tok::PagerAT, "%s\t\t= %s\n", flagValue<flag::pageAt>},
    {Tok::PageDelay, "%s\t\t= %d\n", numberValue<&AppState::pageDelay>},
    {Tok::PageTime, nullptr, schedule},  // PageTime, PageClear and PageFromTo lines: kScheduleLines
    {Tok::PageWho, "%s\t\t= \"%s\"\n", textValue<&AppState::pageWho>},
    {Tok::RingWav, "%s\t\t= \"%s\"\n", ringWaves},  // one line per name, in list order
};

// ---------------------------------------------------------------------------------------------------
// NAME.INI: per entry, in directory order, its heading, its keys and an empty line.

void appendEntry(std::string& out, const NameEntry& e) {
    auto text = [&](Tok key, const char* format, const char* value) { appendf(out, format, keywordText(key), value); };
    auto bit = [&](Tok key, uint8_t mask) { appendf(out, "%s\t\t= %s\n", keywordText(key), switchText(e.entryFlags & mask)); };
    appendf(out, "[%s]\n", e.name);
    text(Tok::PhoneNumber, "%s\t\t= \"%s\"\n", e.phoneNumber);
    text(Tok::MatchName, "%s\t\t= \"%s\"\n", e.matchName);
    for (int32_t i = 0; i < e.waveCount && i < kMaxEntryWaves; ++i)
        text(Tok::WaveFile, "%s\t\t= \"%s\"\n", e.waveFiles[i]);
    text(Tok::BmpFile, "%s\t\t= \"%s\"\n", e.bmpFile);
    bit(Tok::ClosePort, entry_flag::closePort);
    text(Tok::PrgRun, "%s\t\t\t= \"%s\"\n", e.prgRun);
    bit(Tok::BlockCall, entry_flag::blockCall);
    out += "\n";
}

}  // namespace

int writeSetupFile(const AppState& state, const char* path) {
    std::string out;
    for (const SettingRow& row : kSettings) row.write(out, row, state);
    return replaceFile(path, out);
}

int writeNameFile(const AppState& state, const char* path) {
    std::string out;
    auto table = state.directory.snapshot();
    int32_t count = table->count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count && i < kMaxNames; ++i) appendEntry(out, table->entries[i]);
    return replaceFile(path, out);
}

}  // namespace rv
