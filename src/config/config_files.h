#pragma once
// Reading and writing SETUP.INI and NAME.INI.
//
// Both files share one line-oriented format and one reader: every key is accepted in either file.
// The writers generate each file afresh in a fixed layout (comments and blank lines the user typed
// are not kept) and replace the old file only once the new one is completely on disk.

namespace rv {

struct AppState;

inline constexpr const char* kSetupFile = "SETUP.INI";
inline constexpr const char* kNameFile = "NAME.INI";

// Reads one configuration file into `state`: settings are overwritten key by key; the ring-wave
// list, the page schedule and the caller directory grow. Each syntax error is one line in
// errlog.txt naming `fileName` as given, and reading goes on with the next line.
// 0 when read without a syntax error; 1 when the file cannot be read or held a syntax error.
int readConfigFile(AppState& state, const char* fileName);

// Writes every setting of `state` to `path`. 0 when written; 1 when it could not be written, in
// which case the old file is left as it was.
int writeSetupFile(const AppState& state, const char* path = kSetupFile);

// Writes the caller directory to `path`. 0 when written; 1 when it could not be written, in which
// case the old file is left as it was.
int writeNameFile(const AppState& state, const char* path = kNameFile);

}  // namespace rv
