// Changing SETUP.INI and NAME.INI in their own text.
//
// How a change is made: the text is read with the reader itself, which maps where each rule and
// section stands (config_map.h). The change is a list of edits, each replacing a range of bytes, made
// from the last to the first so that every range still means what the map said. The result is read
// again and must say exactly what was asked; when it does not (a case the edits cannot express), the
// fixed layout is written instead. The record a text is read into is a whole AppState, made on the
// heap: it is large, and reads of it are rare (a save, an edit).

#include "config/file_update.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "config/file_io.h"
#include "config/writing.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace rv {

namespace {

// One replacement of the bytes [begin, end).
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

std::size_t lineStart(std::string_view text, std::size_t at) {
    const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

// One past the line end of the line holding `at` (the text's end when its last line has none).
std::size_t lineEnd(std::string_view text, std::size_t at) {
    const std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Removes the rule [begin, end), and its whole line when nothing but blanks is left on it.
Edit removal(std::string_view text, std::size_t begin, std::size_t end) {
    const std::size_t from = lineStart(text, begin);
    const std::size_t to = lineEnd(text, end);
    if (blank(text.substr(from, begin - from)) && blank(text.substr(end, to - end)))
        return {from, to, {}};
    return {begin, end, {}};
}

// Inserts whole lines at `at`, a line's start (or the text's end, which may lack its line end).
Edit insertion(std::string_view text, std::size_t at, std::string lines) {
    if (at == text.size() && !text.empty() && text.back() != '\n') lines.insert(lines.begin(), '\n');
    return {at, at, std::move(lines)};
}

// Applies `edits` to `text`; none when two of them overlap.
std::optional<std::string> applyEdits(std::string_view text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    std::size_t at = 0;
    for (const Edit& e : edits) {
        if (e.begin < at) return std::nullopt;
        out.append(text.substr(at, e.begin - at));
        out += e.text;
        at = e.end;
    }
    out.append(text.substr(at));
    return out;
}

// A whole list written anew where its first rule stood: `spots` are its rules now, `lines` the list in
// the fixed layout (empty for no list). Without a rule yet, the lines go to `appended`.
void replaceList(std::string_view text, const std::vector<const RuleSpot*>& spots, std::string lines,
                 std::vector<Edit>& edits, std::string& appended) {
    if (spots.empty()) {
        appended += lines;
        return;
    }
    for (std::size_t i = 0; i < spots.size(); ++i) {
        Edit e = removal(text, spots[i]->begin, spots[i]->end);
        if (i == 0) {
            // In place of the first rule; when its line holds more (a comment), the list's last line
            // ends where the rule ended and the rest of that line follows it.
            if (e.begin == spots[i]->begin && !lines.empty()) lines.pop_back();
            e.text = std::move(lines);
        }
        edits.push_back(std::move(e));
    }
}

// The text read into a fresh record; `map` as the reader gives it, the number of its errors in
// `errors` and their lines in `lines`, when given.
std::unique_ptr<AppState> readText(std::string_view text, const char* name, ConfigMap* map,
                                   int* errors = nullptr, ConfigErrors* lines = nullptr) {
    auto state = std::make_unique<AppState>();
    ConfigErrors own;
    ConfigErrors& found = lines ? *lines : own;
    const int result = readConfigText(*state, text, name, &found, map);
    if (errors) *errors = result == 0 ? 0 : static_cast<int>(found.size());
    return state;
}

std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A file whose every line ends in CR LF keeps them; the edits work on its text with LF line ends.
struct FileBytes {
    bool present = false;
    bool crLf = false;
    std::string bytes;
    std::string text;  // LF line ends

    std::string withItsLineEnds(std::string_view t) const { return crLf ? withCrLf(t) : std::string(t); }
};

// False when the file is there but cannot be read (errlog.txt then says so).
bool loadFile(const char* path, FileBytes& file) {
    file = FileBytes{};
    if (!loadFileBytes(path, file.bytes)) {
        if (::access(path, F_OK) != 0 && errno == ENOENT) return true;
        appendToErrorLog(std::string("File: '") + path +
                         "'  Cannot be read; it is not written either\n");
        return false;
    }
    file.present = true;
    file.text = withoutCrLf(file.bytes);
    file.crLf = file.text.find('\n') != std::string::npos && withCrLf(file.text) == file.bytes;
    return true;
}

// Writes `out` in the file's own line ends, unless it says what the file says already.
int writeIfChanged(const char* path, const FileBytes& file, FileText out) {
    out.text = file.withItsLineEnds(out.text);
    if (file.present && out.refused.empty() && out.text == file.bytes) return 0;
    return replaceWith(path, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// SETUP.INI

std::optional<std::string> setupTextHolding(std::string_view text, const AppState& settings) {
    ConfigMap map;
    int errorsBefore = 0;
    const auto now = readText(text, kSetupFile, &map, &errorsBefore);
    std::vector<Edit> edits;
    std::string appended;
    FileText spelled;  // the values, spelled; a refusal is kept here

    for (int row = 0; row < kSettingCount; ++row) {
        const Setting& setting = kSettings[row];
        if (sameSetting(setting, *now, settings)) continue;
        const RuleSpot* last = nullptr;
        for (const RuleSpot& r : map.rules)
            if (r.setting == row) last = &r;
        if (last) {
            spelled.text.clear();
            appendSettingValue(spelled, setting, settings);
            edits.push_back({last->valueBegin, last->end, spelled.text});
        } else {
            FileText line;
            appendSettingLine(line, setting, settings);
            if (spelled.refused.empty()) spelled.refused = line.refused;
            appended += line.text;
        }
    }
    auto listSpots = [&](std::initializer_list<Tok> keys) {
        std::vector<const RuleSpot*> spots;
        for (const RuleSpot& r : map.rules)
            if (r.setting < 0 && std::find(keys.begin(), keys.end(), r.key) != keys.end())
                spots.push_back(&r);
        return spots;
    };
    if (!sameSchedule(*now, settings)) {
        FileText lines;
        appendScheduleLines(lines, settings);
        replaceList(text, listSpots({Tok::PageTime, Tok::PageClear, Tok::PageFromTo}), lines.text, edits,
                    appended);
    }
    if (!sameRingWaves(*now, settings)) {
        FileText lines;
        appendRingWaveLines(lines, settings);
        if (spelled.refused.empty()) spelled.refused = lines.refused;
        replaceList(text, listSpots({Tok::RingWav}), lines.text, edits, appended);
    }
    if (!spelled.refused.empty()) return std::nullopt;
    if (!appended.empty()) edits.push_back(insertion(text, text.size(), appended));
    std::optional<std::string> out = applyEdits(text, std::move(edits));
    if (!out) return std::nullopt;

    // The result must say exactly what was asked, with no error the text did not have.
    int errorsAfter = 0;
    const auto back = readText(*out, kSetupFile, nullptr, &errorsAfter);
    if (errorsAfter > errorsBefore || !sameSettings(*back, settings)) return std::nullopt;
    return out;
}

namespace {

// changeSetupFile's work, with the lock held.
int changeSetupText(const std::function<void(AppState& settings)>& change, const char* path) {
    FileBytes file;
    if (!loadFile(path, file)) return 1;
    auto settings = file.present ? readText(file.text, path, nullptr) : std::make_unique<AppState>();
    change(*settings);
    if (!file.present) return writeIfChanged(path, file, setupFileText(*settings));
    if (std::optional<std::string> kept = setupTextHolding(file.text, *settings))
        return writeIfChanged(path, file, FileText{std::move(*kept), {}});
    // Written afresh, the file loses what the user typed besides the settings: it is kept first.
    FileText whole = setupFileText(*settings);
    if (whole.refused.empty() && !keepCopyOf(path, file.bytes, "could not be changed in its own text"))
        return 1;
    return writeIfChanged(path, file, std::move(whole));
}

}  // namespace

FileUpdate changeSetupFile(const std::function<void(AppState& settings)>& change, const char* path) {
    return updateSetupFile([&] { return changeSetupText(change, path); }, path);
}

std::string unwritableSetting(const AppState& settings) {
    return setupFileText(settings).refused;
}

void noteSettingsInFile(AppState& state) {
    noteSettingsInFile(state, state);
}

void noteSettingsInFile(AppState& state, const AppState& saved) {
    state.settingsAtSync = setupFileText(saved).text;
}

namespace {

// Copies onto `to` every setting `state` changed since it last agreed with the file.
void copyOwnChanges(const AppState& state, AppState& to) {
    copyChanges(state, *readText(state.settingsAtSync, kSetupFile, nullptr), to);
}

}  // namespace

FileUpdate saveSettingChanges(AppState& state) {
    return changeSetupFile([&state](AppState& settings) { copyOwnChanges(state, settings); });
}

void noteSettingsFromFile(AppState& state) {
    std::string text;
    auto file = std::make_unique<AppState>();
    if (loadTextFile(kSetupFile, text)) readConfigText(*file, text, kSetupFile, nullptr);
    noteSettingsInFile(state, *file);
}

bool settingsFileChanged(const AppState& state) {
    std::string text;
    if (!loadTextFile(kSetupFile, text)) return false;
    int errors = 0;
    const auto file = readText(text, kSetupFile, nullptr, &errors);
    return errors == 0 && !sameSettings(*file, *readText(state.settingsAtSync, kSetupFile, nullptr));
}

void currentSettings(const AppState& state, AppState& out) {
    std::string text;
    ConfigErrors quiet;
    if (loadTextFile(kSetupFile, text)) readConfigText(out, text, kSetupFile, &quiet);
    copyOwnChanges(state, out);
}

// ---------------------------------------------------------------------------------------------------
// NAME.INI

bool sameEntry(const NameEntry& a, const NameEntry& b) {
    if (textOf(a.name) != textOf(b.name) || textOf(a.phoneNumber) != textOf(b.phoneNumber) ||
        textOf(a.matchName) != textOf(b.matchName) || textOf(a.bmpFile) != textOf(b.bmpFile) ||
        textOf(a.prgRun) != textOf(b.prgRun) || a.entryFlags != b.entryFlags ||
        a.waveCount != b.waveCount)
        return false;
    for (int32_t i = 0; i < a.waveCount && i < kMaxEntryWaves; ++i)
        if (textOf(a.waveFiles[i]) != textOf(b.waveFiles[i])) return false;
    return true;
}

NameFileText::NameFileText(std::string_view text) : text_(text) {
    reparse();
}

void NameFileText::reparse() {
    map_ = ConfigMap{};
    errors_.clear();
    const auto state = readText(text_, kNameFile, &map_, nullptr, &errors_);
    entries_ = state->directory.snapshot()->entries;
    headings_.clear();
    for (std::size_t i = 0; i < map_.sections.size(); ++i)
        if (map_.sections[i].named) headings_.push_back(i);
}

// An entry runs from its heading's line to the line before the next heading; lines at its end that
// hold nothing or only a comment belong to what follows (a comment there is often about the next).
std::size_t NameFileText::entryBegin(std::size_t index) const {
    return lineStart(text_, map_.sections[headings_[index]].begin);
}

std::size_t NameFileText::entryEnd(std::size_t index) const {
    const std::size_t section = headings_[index];
    std::size_t end = section + 1 < map_.sections.size()
                          ? lineStart(text_, map_.sections[section + 1].begin)
                          : text_.size();
    const std::size_t first = lineEnd(text_, map_.sections[section].end - 1);
    while (end > first) {
        const std::size_t from = lineStart(text_, end - 1);
        const std::string_view line = std::string_view(text_).substr(from, end - from);
        const std::size_t at = line.find_first_not_of(" \t\r\n");
        if (at != std::string_view::npos && line[at] != ';') break;
        end = from;
    }
    return std::max(end, first);
}

bool NameFileText::replaceInPlace(std::size_t index, const NameEntry& entry) {
    const NameEntry& old = entries_[index];
    const std::size_t begin = entryBegin(index);
    const std::size_t end = entryEnd(index);
    const std::string what = ofEntry(index + 1);
    std::vector<const RuleSpot*> spots;
    for (const RuleSpot& r : map_.rules)
        if (r.begin >= begin && r.begin < end) spots.push_back(&r);
    auto last = [&](Tok key) {
        const RuleSpot* found = nullptr;
        for (const RuleSpot* r : spots)
            if (r->key == key) found = r;
        return found;
    };

    std::vector<Edit> edits;
    std::string added;  // keys the entry does not have yet, after its last line
    FileText spelled;
    if (textOf(old.name) != textOf(entry.name)) {
        const SectionSpot& heading = map_.sections[headings_[index]];
        appendSectionHeading(spelled, textOf(entry.name), "the name" + what);
        if (!spelled.text.empty()) spelled.text.pop_back();  // its line end stays the old one
        edits.push_back({heading.begin, heading.end, spelled.text});
    }
    auto setText = [&](Tok key, std::string_view was, std::string_view now) {
        if (was == now) return;
        if (const RuleSpot* r = last(key)) {
            FileText value;
            appendQuoted(value, now, keywordText(key) + what);
            if (spelled.refused.empty()) spelled.refused = value.refused;
            edits.push_back({r->valueBegin, r->end, value.text});
        } else {
            FileText line;
            appendEntryText(line, key, now, keywordText(key) + what);
            if (spelled.refused.empty()) spelled.refused = line.refused;
            added += line.text;
        }
    };
    auto setBit = [&](Tok key, uint8_t bit) {
        const bool was = (old.entryFlags & bit) != 0, now = (entry.entryFlags & bit) != 0;
        if (was == now) return;
        if (const RuleSpot* r = last(key)) {
            edits.push_back({r->valueBegin, r->end, switchText(now)});
        } else {
            FileText line;
            appendEntryBit(line, key, now);
            added += line.text;
        }
    };
    setText(Tok::PhoneNumber, textOf(old.phoneNumber), textOf(entry.phoneNumber));
    setText(Tok::MatchName, textOf(old.matchName), textOf(entry.matchName));
    setText(Tok::BmpFile, textOf(old.bmpFile), textOf(entry.bmpFile));
    setText(Tok::PrgRun, textOf(old.prgRun), textOf(entry.prgRun));
    setBit(Tok::ClosePort, entry_flag::closePort);
    setBit(Tok::BlockCall, entry_flag::blockCall);
    bool wavesSame = old.waveCount == entry.waveCount;
    for (int32_t i = 0; wavesSame && i < entry.waveCount && i < kMaxEntryWaves; ++i)
        wavesSame = textOf(old.waveFiles[i]) == textOf(entry.waveFiles[i]);
    if (!wavesSame) {
        FileText lines;
        for (int32_t i = 0; i < entry.waveCount && i < kMaxEntryWaves; ++i)
            appendEntryText(lines, Tok::WaveFile, textOf(entry.waveFiles[i]),
                            keywordText(Tok::WaveFile) + what);
        if (spelled.refused.empty()) spelled.refused = lines.refused;
        std::vector<const RuleSpot*> waves;
        for (const RuleSpot* r : spots)
            if (r->key == Tok::WaveFile) waves.push_back(r);
        replaceList(text_, waves, lines.text, edits, added);
    }
    if (!spelled.refused.empty()) {
        if (refused_.empty()) refused_ = spelled.refused;
        return true;  // nothing to try instead: the value cannot be written at all
    }
    if (!added.empty()) edits.push_back(insertion(text_, end, added));
    std::optional<std::string> out = applyEdits(text_, std::move(edits));
    if (!out) return false;

    NameFileText result(*out);
    if (result.entries_.size() != entries_.size() ||
        result.map_.errorLines.size() > map_.errorLines.size() ||
        !sameEntry(result.entries_[index], entry))
        return false;
    *this = std::move(result);
    return true;
}

void NameFileText::replace(std::size_t index, const NameEntry& entry) {
    if (index >= entries_.size()) return;
    if (replaceInPlace(index, entry)) return;
    // The whole entry in the fixed layout, without the empty line that follows it there.
    FileText out;
    appendEntry(out, entry, index + 1);
    if (!out.refused.empty()) {
        if (refused_.empty()) refused_ = out.refused;
        return;
    }
    out.text.pop_back();
    text_.replace(entryBegin(index), entryEnd(index) - entryBegin(index), out.text);
    reparse();
}

void NameFileText::remove(std::size_t index) {
    if (index >= entries_.size()) return;
    const std::size_t begin = entryBegin(index);
    std::size_t end = entryEnd(index);
    // The empty lines that kept it apart from what follows go with it.
    while (end < text_.size() && blank(std::string_view(text_).substr(end, lineEnd(text_, end) - end)))
        end = lineEnd(text_, end);
    text_.erase(begin, end - begin);
    reparse();
}

void NameFileText::append(const std::vector<NameEntry>& added) {
    if (added.empty()) return;
    FileText out;
    appendEntriesAfter(out, text_, added.size(), [&](std::size_t i, NameEntry& e) { e = added[i]; },
                       entries_.size() + 1);
    if (!out.refused.empty()) {
        if (refused_.empty()) refused_ = out.refused;
        return;
    }
    text_ = std::move(out.text);
    reparse();
}

void NameFileText::replaceAll(const std::vector<NameEntry>& entries) {
    FileText out = nameFileText(entries);
    if (!out.refused.empty()) {
        if (refused_.empty()) refused_ = out.refused;
        return;
    }
    text_ = std::move(out.text);
    reparse();
}

int editNameFileLocked(const std::function<bool(NameFileText& file)>& edit, const char* path) {
    FileBytes file;
    if (!loadFile(path, file)) return 1;
    NameFileText text(file.text);
    if (!edit(text)) return 0;
    return writeIfChanged(path, file, FileText{text.text(), text.refused()});
}

FileUpdate editNameFile(const std::function<bool(NameFileText& file)>& edit, const char* path) {
    return updateNameFile([&] { return editNameFileLocked(edit, path); }, path);
}

void NameFileText::setEntries(const std::vector<NameEntry>& entries) {
    const std::size_t common = std::min(entries.size(), entries_.size());
    for (std::size_t i = 0; i < common; ++i)
        if (!sameEntry(entries_[i], entries[i])) replace(i, entries[i]);
    while (entries_.size() > entries.size()) remove(entries_.size() - 1);
    if (entries.size() > entries_.size())
        append({entries.begin() + static_cast<std::ptrdiff_t>(entries_.size()), entries.end()});
}

namespace {

// The entries of `entries` that `listed` does not hold, by name and number.
std::vector<NameEntry> notListed(const std::vector<NameEntry>& entries,
                                 const std::vector<NameEntry>& listed) {
    std::vector<NameEntry> missing;
    for (const NameEntry& e : entries) {
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const NameEntry& l) {
            return textOf(l.phoneNumber) == textOf(e.phoneNumber) && textOf(l.name) == textOf(e.name);
        });
        if (!found) missing.push_back(e);
    }
    return missing;
}

}  // namespace

FileUpdate saveNamesAtExit(AppState& state) {
    const std::vector<NameEntry> entries = state.directory.snapshot()->entries;
    return updateNameFile([&] {
        const FileVersion onDisk = fileVersionOf(kNameFile);
        const auto seen = state.fileVersions.find(kNameFile);
        const bool writtenByOthers =
            onDisk.exists && (seen == state.fileVersions.end() || seen->second != onDisk);
        const int result = editNameFileLocked([&](NameFileText& file) {
            if (writtenByOthers)
                file.append(notListed(entries, file.entries()));
            else
                file.setEntries(entries);
            return true;
        });
        // The file gives the directory's entries only when it was made to: a file of another
        // writer holds more, and stays another writer's for the next save.
        if (result == 0 && !writtenByOthers) state.fileVersions[kNameFile] = fileVersionOf(kNameFile);
        return result;
    });
}

}  // namespace rv
