#pragma once
// The command line: `trace`, `--help`, `--version`, and the options Qt itself takes.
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
    UsageError,  // an unknown option: the usage on standard error, exit 2
};

struct CommandLine {
    CommandAction action = CommandAction::Run;
    bool tracing = false;
    std::string unknownOption;  // with usageError
};

// The trace rule: arguments are examined in order, the program's own name first. Only the first
// token of each (split at blanks, tabs and line ends) counts; an argument without any token ends the
// search, and a first token that is exactly "trace" turns tracing on.
bool traceRequested(int argc, const char* const* argv);

CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text, naming the program as `program`.
std::string usageText(std::string_view program);

inline constexpr int kUsageErrorStatus = 2;

}  // namespace rv
