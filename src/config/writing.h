#pragma once
// What the writers of SETUP.INI and NAME.INI share: how they spell keys and values, the whole files
// in their fixed layout, and the last step of every write. writers.cpp writes a file afresh;
// file_update.cpp changes a file in its own text with the same spellings.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"

namespace rv {

struct AppState;
struct NameEntry;
struct Setting;

// A file as it is built: its text, and the first value it cannot hold, named for errlog.txt.
struct FileText {
    std::string text;
    std::string refused;
};

// "key<gap>= ", the start of every line but a section heading.
void appendKey(std::string& out, std::string_view key);
// A text value in its quotes (refused, under the name `what`, when no quoting reads back the same).
void appendQuoted(FileText& out, std::string_view value, const std::string& what);
const char* switchText(bool on);

// One setting's value as its line holds it after "= ", and the setting's whole line.
void appendSettingValue(FileText& out, const Setting& row, const AppState& s);
void appendSettingLine(FileText& out, const Setting& row, const AppState& s);
// The lines of the page schedule and of the ring waves.
void appendScheduleLines(FileText& out, const AppState& s);
void appendRingWaveLines(FileText& out, const AppState& s);

// "[name]" with its line end; `what` names it in a refusal.
void appendSectionHeading(FileText& out, std::string_view name, const std::string& what);
// One line "Key<gap>= value" of an entry: a text, or a bit.
void appendEntryText(FileText& out, Tok key, std::string_view value, const std::string& what);
void appendEntryBit(FileText& out, Tok key, bool on);
// A whole entry, its heading to the empty line after it; `number` counts the entries from 1.
void appendEntry(FileText& out, const NameEntry& e, std::size_t number);
// `current`, then `count` entries after it, each filled in by `entryAt(i, entry)` into a blank one and
// numbered from `firstNumber`: a NAME.INI's own text kept whole, with new entries added after an empty
// line (the contacts import, NameFileText::append).
void appendEntriesAfter(FileText& out, std::string_view current, std::size_t count,
                        const std::function<void(std::size_t, NameEntry&)>& entryAt, std::size_t firstNumber);
// How a refusal names entry `number`: " of entry 3".
std::string ofEntry(std::size_t number);

// The whole files in their fixed layout.
FileText setupFileText(const AppState& state);
FileText nameFileText(const std::vector<NameEntry>& entries);

// Replaces `path` with `out`, unless a value was refused (errlog.txt then names it). A file that
// reads with errors is kept as <path>.bak first. 0 when written, else 1 and the old file is kept.
int replaceWith(const char* path, const FileText& out);

// Keeps `bytes`, the file at `path` as it is, as <path>.bak before it is replaced, and says in
// errlog.txt that it was because it `why`. False when the copy could not be made (errlog.txt says so
// too): the file must then not be replaced.
bool keepCopyOf(const char* path, std::string_view bytes, std::string_view why);

}  // namespace rv
