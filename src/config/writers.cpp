// The SETUP.INI and NAME.INI writers.
//
// Both files are generated afresh in one fixed layout that the reader takes back: every setting in
// a fixed order, whether or not the file held it; what the user typed besides (comments, blank
// lines, order) is not kept. Settings are written from kSettings, keys and values spelled as that
// table and the keyword table have them. The text is built in memory and then replaces the old file
// in one step (file_io.h), under the file's write lock. The spellings and the fixed layout serve the
// writers that change a file in its own text too (config/file_update.h).

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/keywords.h"
#include "config/writing.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/settings.h"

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

// The gap between a key and its "=": tabs, so that the signs line up in an editor with a tab width
// of 8: three after a key shorter than 7 characters, two after one shorter than 15, else one.
const char* gapAfter(std::string_view key) {
    if (key.size() < 7) return "\t\t\t";
    if (key.size() < 15) return "\t\t";
    return "\t";
}

// Notes the first value the file cannot hold.
void refuse(FileText& out, const std::string& what, const char* why) {
    if (out.refused.empty()) out.refused = what + " holds " + why;
}

}  // namespace

const char* switchText(bool on) {
    return keywordText(on ? Tok::Enabled : Tok::Disabled);
}

void appendKey(std::string& out, std::string_view key) {
    out += key;
    out += gapAfter(key);
    out += "= ";
}

// A text value between double quotes, or between single quotes when it holds a double quote: the
// reader ends a quoted text only at the quote that opened it, on the same line, and keeps everything
// else. A text holding both quote marks, or a line end, has no spelling that reads back the same (no
// file read gives one); it is refused, under the name `what`.
void appendQuoted(FileText& out, std::string_view value, const std::string& what) {
    const bool hasDouble = value.find('"') != std::string_view::npos;
    const bool hasSingle = value.find('\'') != std::string_view::npos;
    if (hasDouble && hasSingle) return refuse(out, what, "both quote marks");
    if (value.find('\n') != std::string_view::npos) return refuse(out, what, "a line end");
    const char quote = hasDouble ? '\'' : '"';
    out.text += quote;
    out.text += value;
    out.text += quote;
}

namespace {

// A file that reads with errors is kept as it was, as <path>.bak, before `text` replaces it: the
// lines with errors were not read, so nothing written from what was read holds them. False when it
// could not be kept, and then nothing may replace it.
bool keepIfItHoldsErrors(const char* path, std::string_view text) {
    std::string bytes;
    if (!loadFileBytes(path, bytes) || bytes == text) return true;
    auto scratch = std::make_unique<AppState>();
    ConfigErrors errors;
    if (readConfigText(*scratch, withoutCrLf(bytes), path, &errors) == 0) return true;
    return keepCopyOf(path, bytes, "holds errors");
}

}  // namespace

bool keepCopyOf(const char* path, std::string_view bytes, std::string_view why) {
    const std::string backup = std::string(path) + ".bak";
    if (replaceFile(backup.c_str(), bytes) != 0) {
        appendToErrorLog(std::string("File: '") + path + "'  Not written: it " + std::string(why) +
                         " and could not be kept as " + backup + " first; the old file is kept\n");
        return false;
    }
    std::string capital(why);
    if (!capital.empty() && capital[0] >= 'a' && capital[0] <= 'z')
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    appendToErrorLog(std::string("File: '") + path + "'  " + capital + ": kept as it was in " + backup +
                     " before it is written\n");
    return true;
}

int replaceWith(const char* path, const FileText& out) {
    if (!out.refused.empty()) {
        appendToErrorLog(std::string("File: '") + path + "'  Not written: " + out.refused +
                         ", which the file cannot hold; the old file is kept\n");
        return 1;
    }
    if (!keepIfItHoldsErrors(path, out.text)) return 1;
    return replaceFile(path, out.text);
}

namespace {

// The window-state word by its name, or as its number when it has none (the reader takes both).
std::string windowStateText(int32_t state) {
    const char* name = keywordTextByValue(Tok::Open, Tok::Zoomed, state);
    return name ? name : std::to_string(state);
}

// The word of `value` in a row's list; a value no word names is written as the first word.
std::string_view choiceText(const Setting& row, int32_t value) {
    for (const Choice& c : row.choices)
        if (c.value == value) return c.word;
    return row.choices[0].word;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// SETUP.INI: every row of kSettings in table order, each value spelled by its row's kind; the page
// schedule's lines follow PageDelay and the RingWav lines follow PageWho.

void appendSettingLine(FileText& out, const Setting& row, const AppState& s) {
    appendKey(out.text, row.key);
    appendSettingValue(out, row, s);
    out.text += '\n';
}

void appendSettingValue(FileText& out, const Setting& row, const AppState& s) {
    switch (row.kind) {
    case SettingKind::Switch: out.text += switchText(s.flags.test(row.flagBit)); break;
    case SettingKind::Number: out.text += std::to_string(s.*row.number); break;
    case SettingKind::StopBits:
    case SettingKind::Choice: out.text += choiceText(row, s.*row.number); break;
    case SettingKind::Text: appendQuoted(out, row.text.get(s), std::string(row.key)); break;
    case SettingKind::Position: {
        const WindowPos& p = s.*row.position;
        const int32_t windowState = row.number ? s.*row.number : ((s.*row.shown).load() ? 1 : 0);
        appendf(out.text, "%d %d %d %d %s", p.x, p.y, p.cx, p.cy, windowStateText(windowState).c_str());
        break;
    }
    }
}

namespace {

// True when the setting holds its start-up value (the kinds that rows written only when changed use).
bool holdsStartValue(const Setting& row, const AppState& s) {
    switch (row.kind) {
    case SettingKind::Switch: return s.flags.test(row.flagBit) == (row.start != 0);
    case SettingKind::Number:
    case SettingKind::StopBits:
    case SettingKind::Choice: return s.*row.number == row.start;
    case SettingKind::Text: return row.text.get(s) == row.startText;
    case SettingKind::Position: return false;
    }
    return false;
}

// The schedule: day by day from Sunday, each day's entries in list order. An entry read for WeekDay
// or Everyday was stored once per day and comes back as one line per day.
constexpr Tok kScheduleKeys[] = {
    Tok::PageTime,    // SchedKind::PageAt
    Tok::PageClear,   // SchedKind::Clear
    Tok::PageFromTo,  // SchedKind::Range
};

}  // namespace

void appendScheduleLines(FileText& file, const AppState& s) {
    std::string& out = file.text;
    for (int32_t day = 0; day < kDaysPerWeek; ++day) {
        const DaySchedule& d = s.schedule[day];
        const char* dayName = keywordTextByValue(Tok::Day, Tok::Day, day);
        for (int32_t i = 0; i < d.count && i < kMaxDayEntries; ++i) {
            const SchedEntry& e = d.entries[i];
            if (e.kind < 0 || e.kind >= static_cast<int32_t>(std::size(kScheduleKeys))) continue;
            appendKey(out, keywordText(kScheduleKeys[e.kind]));
            appendf(out, "%s %d:%2.2d", dayName, e.hour, e.minute);
            if (e.kind == static_cast<int32_t>(SchedKind::Range)) appendf(out, " %d:%2.2d", e.endHour, e.endMinute);
            out += '\n';
        }
    }
}

void appendRingWaveLines(FileText& out, const AppState& s) {
    for (int32_t i = 0; i < s.ringWaveCount && i < kMaxRingWaves; ++i) {
        appendKey(out.text, keywordText(Tok::RingWav));
        appendQuoted(out, textOf(s.ringWaves[i]), std::string(keywordText(Tok::RingWav)) + " " + std::to_string(i + 1));
        out.text += '\n';
    }
}

namespace {

// The lists of SETUP.INI, each after the row it has always followed.
struct ListAfter {
    std::string_view after;
    void (*append)(FileText& out, const AppState& s);
};
constexpr ListAfter kLists[] = {
    {"PageDelay", appendScheduleLines},
    {"PageWho", appendRingWaveLines},
};
static_assert(settingIndex(kLists[0].after) >= 0 && settingIndex(kLists[1].after) >= 0,
              "each list follows a row of kSettings");

// ---------------------------------------------------------------------------------------------------
// NAME.INI: per entry, in directory order, its heading, its keys and an empty line. `number` counts
// the entries from 1, to name one in errlog.txt.

// What the reader takes as the end of a word, or as the start of a quoted part.
constexpr std::string_view kNotInAWord = " \t\r\n=+,*\"'[";

}  // namespace

// "[name]". A name ends at its ']', but the characters of a word before its '[' belong to the name
// too, so a name holding ']' is written with everything up to its last ']' before the '[', as it was
// read: "Smith]Jr[John]" names "Smith]JrJohn". That part can hold no character that ends a word or
// opens a quoted part; no file read gives such a name, which is refused, under the name `what`.
void appendSectionHeading(FileText& out, std::string_view name, const std::string& what) {
    const std::size_t bracket = name.rfind(']');
    const std::string_view before = bracket == std::string_view::npos ? std::string_view() : name.substr(0, bracket + 1);
    if (before.find_first_of(kNotInAWord) != std::string_view::npos)
        return refuse(out, what, "a ']' after a blank or another character that ends a word");
    if (name.find('\n') != std::string_view::npos) return refuse(out, what, "a line end");
    out.text += before;
    out.text += '[';
    out.text += name.substr(before.size());
    out.text += "]\n";
}

std::string ofEntry(std::size_t number) {
    return " of entry " + std::to_string(number);
}

void appendEntryText(FileText& out, Tok key, std::string_view value, const std::string& what) {
    appendKey(out.text, keywordText(key));
    appendQuoted(out, value, what);
    out.text += '\n';
}

void appendEntryBit(FileText& out, Tok key, bool on) {
    appendKey(out.text, keywordText(key));
    out.text += switchText(on);
    out.text += '\n';
}

void appendEntry(FileText& out, const NameEntry& e, std::size_t number) {
    const std::string entry = ofEntry(number);
    auto text = [&](Tok key, std::string_view value) {
        appendEntryText(out, key, value, keywordText(key) + entry);
    };
    auto bit = [&](Tok key, uint8_t mask) { appendEntryBit(out, key, (e.entryFlags & mask) != 0); };
    appendSectionHeading(out, textOf(e.name), "the name" + entry);
    text(Tok::PhoneNumber, textOf(e.phoneNumber));
    text(Tok::MatchName, textOf(e.matchName));
    for (int32_t i = 0; i < e.waveCount && i < kMaxEntryWaves; ++i) text(Tok::WaveFile, textOf(e.waveFiles[i]));
    text(Tok::BmpFile, textOf(e.bmpFile));
    bit(Tok::ClosePort, entry_flag::closePort);
    text(Tok::PrgRun, textOf(e.prgRun));
    bit(Tok::BlockCall, entry_flag::blockCall);
    out.text += '\n';
}

namespace {

// Runs a read-modify-write of `path` under its write lock.
FileUpdate updateLocked(const char* path, const std::function<int()>& readModifyWrite) {
    const FileLock lock = FileLock::take(path, kWriteLockWaitMs);
    // A folder that takes no lock file takes no new file either: the write fails as it always has.
    if (lock.state() == FileLock::State::Unavailable) return FileUpdate::Failed;
    if (lock.state() == FileLock::State::Busy) {
        appendToErrorLog(std::string("File: '") + path + "'  Not written: another writer kept it locked for " +
                         std::to_string(kWriteLockWaitMs / 1000) + " s; the file is as that writer left it\n");
        return FileUpdate::Busy;
    }
    return readModifyWrite() == 0 ? FileUpdate::Done : FileUpdate::Failed;
}

}  // namespace

void removeStaleTempFiles() {
    removeStaleTempFilesOf(kSetupFile);
    removeStaleTempFilesOf(kNameFile);
}

FileUpdate updateNameFile(const std::function<int()>& readModifyWrite, const char* path) {
    return updateLocked(path, readModifyWrite);
}

FileUpdate updateSetupFile(const std::function<int()>& readModifyWrite, const char* path) {
    return updateLocked(path, readModifyWrite);
}

FileText setupFileText(const AppState& state) {
    FileText out;
    for (const Setting& row : kSettings) {
        if (!row.writtenWhenChanged || !holdsStartValue(row, state)) appendSettingLine(out, row, state);
        for (const ListAfter& list : kLists)
            if (list.after == row.key) list.append(out, state);
    }
    return out;
}

FileText nameFileText(const std::vector<NameEntry>& entries) {
    FileText out;
    for (std::size_t i = 0; i < entries.size(); ++i) appendEntry(out, entries[i], i + 1);
    return out;
}

int writeSetupFile(const AppState& state, const char* path) {
    const FileText out = setupFileText(state);
    return updateSetupFile([&] { return replaceWith(path, out); }, path) == FileUpdate::Done ? 0 : 1;
}

int writeNameFile(const AppState& state, const char* path) {
    const FileText out = nameFileText(state.directory.snapshot()->entries);
    return updateNameFile([&] { return replaceWith(path, out); }, path) == FileUpdate::Done ? 0 : 1;
}

void appendEntriesAfter(FileText& out, std::string_view current, std::size_t count,
                        const std::function<void(std::size_t, NameEntry&)>& entryAt, std::size_t firstNumber) {
    // An entry takes about 150 bytes: reserved at once, the text is not copied as it grows.
    out.text.reserve(current.size() + 2 + count * 160);
    out.text = current;
    // The new entries start on a line of their own, after an empty one as the writer leaves them.
    if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
    if (!out.text.empty() && !out.text.ends_with("\n\n")) out.text += '\n';
    NameEntry entry;
    for (std::size_t i = 0; i < count; ++i) {
        entry = NameEntry{};
        entryAt(i, entry);
        appendEntry(out, entry, firstNumber + i);
    }
}

int appendNameEntries(std::string_view current, std::size_t count,
                      const std::function<void(std::size_t, NameEntry&)>& entryAt, std::size_t firstNumber,
                      const char* path) {
    FileText out;
    appendEntriesAfter(out, current, count, entryAt, firstNumber);
    return replaceWith(path, out);
}

}  // namespace rv
