#pragma once
// The program's writes of SETUP.INI and NAME.INI: each file is changed in its own text.
//
// Every change the program makes to either file goes through one function per file, changeSetupFile
// and editNameFile (the contacts import, which only adds entries after the text, through
// appendNameEntries: it never holds the file as entries), and runs inside the file's write lock (config_files.h: updateSetupFile,
// updateNameFile), which is held from the read to the rename. Each reads the file as it is at that
// moment, changes what is to change, and replaces the file (config/file_io.h: a new file renamed over
// the old one) only when its text changed. What the user typed besides stays byte for byte:
// comments, blank lines, the order of lines, their spacing, CR LF line ends, lines with errors. A
// file that reads with errors is kept as <name>.bak first (config_files.h). Nothing here waits for
// anything but the disk and the lock (at most kWriteLockWaitMs); everything runs on the main thread
// (or in ringvane-import).
//
// A value is changed where the file has it: the bytes of its value are replaced, and the rest of its
// line (the key as typed, the gap before "=", a comment after the value) stays. A setting the file
// does not hold yet is added as a line of its own at the end; a list that changed (the page schedule,
// the ring waves, an entry's waves) is written, in the fixed layout, where its first line stood. A
// change the text cannot take in place (checked by reading the result back) falls back to the fixed
// layout: for SETUP.INI the whole file, for NAME.INI the one entry.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_files.h"
#include "config/config_map.h"
#include "state/directory.h"

namespace rv {

struct AppState;

// ---------------------------------------------------------------------------------------------------
// SETUP.INI

// Makes the file at `path` say what `change` makes of what it says now, under the file's write lock:
// `change` gets a record that holds the file's settings (start-up values where the file says
// nothing) and sets what is to change. A file that is not there is written whole, in the fixed
// layout of writeSetupFile. Done when written or when nothing changed; Failed when it could not be
// written or a value was refused (errlog.txt says which); Busy when another writer held the lock
// too long. Either way but Done the old file is left as it was.
FileUpdate changeSetupFile(const std::function<void(AppState& settings)>& change,
                           const char* path = kSetupFile);

// What in `settings` SETUP.INI cannot hold, named for the user ("PageWho holds both quote marks"), or
// empty when every value can be written.
std::string unwritableSetting(const AppState& settings);

// The pure part: what `text` (LF line ends) becomes when it is to say what `settings` holds; none when
// the change cannot be made in place.
std::optional<std::string> setupTextHolding(std::string_view text, const AppState& settings);

// The record's own changes. settingsAtSync (state/app_state.h) holds the settings as they were when
// the record last agreed with the file; noteSettingsInFile sets it from the record (start-up, after
// the files are read, and whenever the record has taken what the file says).
void noteSettingsInFile(AppState& state);
// The same when the file was saved with `saved`, which the record takes (or will take) as they are.
void noteSettingsInFile(AppState& state, const AppState& saved);
// The same with what SETUP.INI says now: after the record took the file's settings (Preferences
// saved, or the file re-read), so that only its changes from then on are its own.
void noteSettingsFromFile(AppState& state);

// Whether SETUP.INI, as it is now, says other settings than the record last agreed with: another
// program (an editor) changed it. A file that reads with errors (an edit half done) is not taken as
// changed.
bool settingsFileChanged(const AppState& state);

// Writes to SETUP.INI every setting the record changed since it last agreed with the file (the
// windows' places, options switched in the menus), and nothing else: what another program wrote to
// the file meanwhile stays. The shut-down calls it. As changeSetupFile.
FileUpdate saveSettingChanges(AppState& state);

// The settings the user is shown: what SETUP.INI says now, with the record's own changes since it
// last agreed with the file, into `out` (a record of its own).
void currentSettings(const AppState& state, AppState& out);

// ---------------------------------------------------------------------------------------------------
// NAME.INI

// The text of a NAME.INI and its entries, changed one entry at a time. Each change keeps the text
// around it: the comments and lines between entries, the other entries byte for byte.
class NameFileText {
public:
    explicit NameFileText(std::string_view text = {});  // LF line ends

    const std::string& text() const { return text_; }
    // The entries the text gives, in order (what a read of it puts in the directory).
    const std::vector<NameEntry>& entries() const { return entries_; }
    bool holdsErrors() const { return !errors_.empty(); }
    // The error lines of its read, each as errlog.txt would get it (without the time stamp).
    const ConfigErrors& errors() const { return errors_; }
    // The first value a change could not write, named for errlog.txt ("PrgRun of entry 2 holds both
    // quote marks"); empty while every change was written.
    const std::string& refused() const { return refused_; }

    // Entry `index` becomes `entry`: each key that changed is changed where it stands.
    void replace(std::size_t index, const NameEntry& entry);
    // Entry `index` goes, its heading to its last key; comments after it stay.
    void remove(std::size_t index);
    // New entries after the text, which is kept as it is, each after an empty line.
    void append(const std::vector<NameEntry>& added);
    // The whole text afresh in the fixed layout of writeNameFile.
    void replaceAll(const std::vector<NameEntry>& entries);
    // The text gives `entries`: each entry that differs is replaced, the ones beyond are removed or
    // appended. A text that gives them already is left as it is.
    void setEntries(const std::vector<NameEntry>& entries);

private:
    void reparse();
    std::size_t entryBegin(std::size_t index) const;
    std::size_t entryEnd(std::size_t index) const;
    bool replaceInPlace(std::size_t index, const NameEntry& entry);

    std::string text_;
    std::vector<NameEntry> entries_;
    ConfigMap map_;
    ConfigErrors errors_;
    std::vector<std::size_t> headings_;  // map_.sections index of each entry's heading
    std::string refused_;
};

// The one way NAME.INI is changed, under its write lock: `edit` gets the file's text as it is now
// (empty when there is none) and changes it; false from `edit` writes nothing. Done when written or
// nothing changed; Failed when the file could not be read or written or a value was refused
// (errlog.txt says which); Busy when another writer held the lock too long. Either way but Done the
// old file is left as it was.
FileUpdate editNameFile(const std::function<bool(NameFileText& file)>& edit,
                        const char* path = kNameFile);

// editNameFile's work for a caller that holds NAME.INI's write lock already (updateNameFile), such as
// the exit's save, which checks the file's version under the lock before it knows what to change. 0
// when written or nothing changed, else 1.
int editNameFileLocked(const std::function<bool(NameFileText& file)>& edit,
                       const char* path = kNameFile);

// The shut-down with "Save NAME.INI on exit", under the file's write lock: NAME.INI is made to give
// the directory's entries (setEntries), each changed entry where it stands. When the file is no
// longer the version the record read or wrote last (state.fileVersions: another program wrote it
// meanwhile), its text is kept whole and only the entries of the directory it does not list (by
// name and number) are added after it. The version written is noted in the record when the file
// gives the directory's entries (the first case only).
FileUpdate saveNamesAtExit(AppState& state);

// Whether two entries say the same (their wave rotation aside).
bool sameEntry(const NameEntry& a, const NameEntry& b);

}  // namespace rv
