#pragma once
// The callers of NAME.INI as the windows change them: the Callers window (add, edit, delete) and the
// Calls window (add a caller from a call, block a caller).
//
// Every change is written to NAME.INI at once, through the one writer of that file (editNameFile,
// config/file_update.h), in the file's own text: the user's comments and other lines stay. The live
// directory is then read again from the file, as File > Re-read NAME.INI reads it. A change that
// names an entry by its place checks first that the entry there is still the one the window showed
// (another program may have changed the file meanwhile); otherwise nothing is written. Main thread.

#include <QString>

#include <cstddef>
#include <vector>

#include "state/directory.h"

namespace rv {

struct AppState;
struct LogRecord;

// NAME.INI's entries as the file has them now (none when there is no file).
std::vector<NameEntry> callersInFile();

// Why `entry` cannot be written as it is (no name, a text NAME.INI cannot hold), or empty.
QString entryProblem(const NameEntry& entry);

// Each returns true when NAME.INI now says what was asked; else `problem` says why not, in a sentence.
bool addCaller(AppState& state, const NameEntry& entry, QString& problem);
bool replaceCaller(AppState& state, std::size_t index, const NameEntry& shown, const NameEntry& entry,
                   QString& problem);
bool removeCaller(AppState& state, std::size_t index, const NameEntry& shown, QString& problem);

// Blocks the caller of a call: the first entry whose number is exactly the call's gets BlockCall, or
// a new entry (named by the name the network sent, else by the number) is added for that number.
bool blockCaller(AppState& state, const LogRecord& call, QString& problem);

// A new entry for the caller of a call, for the user to complete: the name the network sent (else the
// number) and the number.
NameEntry entryForCall(const LogRecord& call);

}  // namespace rv
