#pragma once
// Reading and writing SETUP.INI and NAME.INI.
//
// Both files share one line-oriented format and one reader: every key is accepted in either file.
// writeSetupFile and writeNameFile generate a file afresh in a fixed layout (comments and blank lines
// the user typed are not kept); the program's own writes go through config/file_update.h, which
// changes a file in its own text. Every write replaces the old file only once the new one is
// completely on disk, and every read-modify-write of either file holds the file's write lock
// (updateNameFile, updateSetupFile) from its read to its rename.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct AppState;
struct ConfigMap;
struct NameEntry;

inline constexpr const char* kSetupFile = "SETUP.INI";
inline constexpr const char* kNameFile = "NAME.INI";

// Reads one configuration file into `state`, at start-up, before the worker threads run: settings
// are overwritten key by key; the ring-wave list, the page schedule and the caller directory grow.
// Each syntax error is one line in errlog.txt naming `fileName` as given, and reading goes on with
// the next line; so is a file that exists but cannot be read, with the reason. 0 when read without
// a syntax error; 1 when the file is missing, cannot be read or held a syntax error.
int readConfigFile(AppState& state, const char* fileName);

// Error lines of a read, each as errlog.txt would get it (without the time stamp).
using ConfigErrors = std::vector<std::string>;

// readConfigFile on `text`, the whole file `fileName` with its CR LF line ends made LF, as start-up
// reads it; the error lines go to `errors` when given, else to errlog.txt, and where each rule and
// section stands to `map` when given (config/config_map.h). Writers use it to see what a file says
// before they change it.
int readConfigText(AppState& state, std::string_view text, const char* fileName,
                   ConfigErrors* errors = nullptr, ConfigMap* map = nullptr);

// File > Re-read NAME.INI, while the worker threads run: the file's entries are read aside and then
// replace the whole directory at once (an unreadable file leaves it empty). The worker threads read
// the settings, the ring waves and the page schedule without a lock, so a setting, RingWav or
// schedule line in the file is not applied: each is one line in errlog.txt, for example
// "File: 'NAME.INI'  Setting Pager in line - 3 is not applied while Ringvane runs". Syntax errors are
// reported as readConfigFile reports them, and the result is that of readConfigFile.
int rereadNameFile(AppState& state, const char* fileName = kNameFile);

// Reads the directory entries of one configuration file into `entries`, for a program that keeps no
// state record (the contacts import). The file is read with the same grammar and its syntax errors
// and unreadability are reported as readConfigFile reports them; its settings, RingWav and schedule
// lines are passed over without a word. 0 when read without a syntax error; 1 when the file is
// missing, cannot be read or held a syntax error (the entries read before and after an error are
// kept).
int readNameEntries(const char* fileName, std::vector<NameEntry>& entries);

// The same, each entry handed to `take` as it is read instead of gathered: a program that needs
// little of each entry of a long directory need not hold them all.
int readNameEntries(const char* fileName, const std::function<void(const NameEntry&)>& take);

// Removes what writes of SETUP.INI and NAME.INI left in the working directory when they were killed
// before they finished (their temporary files, see file_io.h); nothing else. Start-up calls it.
void removeStaleTempFiles();

// Both writers put a text between double quotes, or between single quotes when it holds a double
// quote, so that whatever a file read gave reads back the same. A text holding both quote marks or a
// line end, or an entry name with a blank or another word-ending character before a ']', has no
// such spelling (no file read gives one): the write is then refused, the old file left as it was,
// and errlog.txt names the value, for example
// "File: 'SETUP.INI'  Not written: PageWho holds both quote marks, which the file cannot hold; the old
// file is kept".
//
// A file that reads with errors is copied to the same name with ".bak" added (SETUP.INI.bak) before
// any write replaces it, and errlog.txt says so: its lines with errors were not read, so the new
// file cannot hold them. When the copy cannot be made the write is refused.

// How a read-modify-write of a configuration file ended.
enum class FileUpdate {
    Done,    // the change ran and reported success
    Failed,  // the change ran and reported failure (it wrote nothing, or what it wrote failed), or
             // the lock file could not be made (a folder the user may not write to): nothing ran
    Busy,    // another writer held the file's lock for kWriteLockWaitMs: nothing ran, errlog.txt says so
};

inline constexpr int kWriteLockWaitMs = 10000;

// The one way to change NAME.INI (updateNameFile) and SETUP.INI (updateSetupFile) at `path`: runs
// `readModifyWrite` holding the file's write lock (file_io.h: lockFileOf), which it must read the
// file under and replace it under, so that no other writer (the monitor's exit write, an import in
// the window or by ringvane-import, the preference and caller windows) comes between its read and
// its rename. `readModifyWrite` answers 0 when done, else 1. It must not call these again: the lock
// is not taken twice. What the program itself changes runs inside them as config/file_update.h
// changes a file, in its own text.
FileUpdate updateNameFile(const std::function<int()>& readModifyWrite, const char* path = kNameFile);
FileUpdate updateSetupFile(const std::function<int()>& readModifyWrite, const char* path = kSetupFile);

// Writes every setting of `state` to `path` in the fixed layout, under the file's lock. 0 when
// written; 1 when it could not be written, was refused or another writer held the file too long, in
// which case the old file is left as it was.
int writeSetupFile(const AppState& state, const char* path = kSetupFile);

// Writes every entry of the caller directory to `path` in the fixed layout, under the file's lock.
// As writeSetupFile.
int writeNameFile(const AppState& state, const char* path = kNameFile);

// Adds new entries after what NAME.INI at `path` holds now, `current`, which is kept as it is
// (comments, blank lines and any other lines included): the contacts import adds to a file the user
// may have written by hand. The file is replaced as the writers above replace it. `firstNumber`
// counts the first new entry, to name one in errlog.txt. 0 when written; 1 when it could not be
// written or was refused, in which case the old file is left as it was. Called inside
// updateNameFile, which the caller's read of `current` is inside too.
// The `count` new entries are given one at a time: `entryAt(i, entry)` fills the i-th into a blank
// entry, so that an import of many need not hold them all as NameEntry records at once.
int appendNameEntries(std::string_view current, std::size_t count,
                      const std::function<void(std::size_t, NameEntry&)>& entryAt, std::size_t firstNumber,
                      const char* path = kNameFile);

}  // namespace rv
