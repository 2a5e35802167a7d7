#pragma once
// The command line: `trace`, `--folder DIR`, `--help`, `--version`, and, for the desktop program,
// the options Qt itself takes.
//
// It is read before anything else happens, so that --help and --version answer without starting
// anything or touching a file. Words that are not options are ignored, as they always were, except
// that a first token of exactly "trace" turns trace.log on.

#include <string>
#include <string_view>

namespace rv {

enum class CommandAction {
    Run,         // start the monitor
    Help,        // print the usage, exit 0
    Version,     // print the version, exit 0
    UsageError,  // an unknown option, or one without its value: the usage on standard error, exit 2
};

// Which program reads the line: the desktop program passes Qt's own options on to Qt; the monitor
// without a window has no Qt and takes them for unknown ones.
enum class CommandSet { Desktop, Service };

struct CommandLine {
    CommandAction action = CommandAction::Run;
    bool tracing = false;
    std::string unknownOption;  // with usageError
    std::string folder;         // --folder DIR: the working folder; empty: the current one
};

// The trace rule: arguments are examined in order, the program's own name first. Only the first
// token of each (split at blanks, tabs and line ends) counts; an argument without any token ends the
// search, and a first token that is exactly "trace" turns tracing on.
bool traceRequested(int argc, const char* const* argv);

CommandLine parseCommandLine(int argc, const char* const* argv, CommandSet set = CommandSet::Desktop);

// What is wrong with a line whose action is usageError, as one sentence without the program's name:
// "unknown option '-x'", or "option '--folder' needs a folder".
std::string usageErrorText(const CommandLine& line);

// The usage text of the desktop program or of the service, naming the program as `program`.
std::string usageText(std::string_view program, CommandSet set = CommandSet::Desktop);

inline constexpr int kUsageErrorStatus = 2;

// Carries out what a line asks for other than running: help (the usage of `set` on standard
// output), the version ("Ringvane <version>") or a usage error (one line and the usage on standard
// error). The exit status for these; -1 when the line says run.
int answerCommandLine(const CommandLine& line, std::string_view program, CommandSet set,
                      std::string_view version);

}  // namespace rv
