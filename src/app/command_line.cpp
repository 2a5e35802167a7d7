/*
 * Turns argv into a CommandLine and answers the lines that ask for something other than running.
 * parseCommandLine settles tracing in a pass of its own, then walks the options; the first help,
 * version or error ends the walk. answerCommandLine takes that result, prints the usage, version
 * or error text and gives the exit status, or -1 when the caller should go on and start. Nothing
 * is shared between calls, and only answerCommandLine prints.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace rv {

namespace {

constexpr std::string_view kArgumentDelimiters = " \n\t\r";

// The first token of an argument: leading delimiters skipped, up to the next delimiter.
std::string_view firstToken(std::string_view argument) {
    // An argument that is empty or all delimiters gives an empty token, which traceRequested takes
    // as the end of its search. " trace now" gives "trace".
    std::size_t begin = argument.find_first_not_of(kArgumentDelimiters);
    if (begin == std::string_view::npos) return {};
    std::size_t end = argument.find_first_of(kArgumentDelimiters, begin);
    return argument.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Qt's own options, which QApplication takes out of the command line (written with one dash or two).
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display", "style", "stylesheet", "session", "geometry", "title", "name",
};
// Flags take no value, so the argument after one is read as an argument of its own.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool among(std::string_view word, const auto& list) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

constexpr std::string_view kFolderOption = "--folder";

// The usage text's parts: what the program is, the options both take, the service's signals.
constexpr std::string_view kDesktopAbout =
    "Ringvane watches a caller-ID modem and announces every call on the desktop. It works\n"
    "in the current folder, or in DIR: SETUP.INI and NAME.INI are read there, log.txt and\n"
    "errlog.txt written there, sounds and pictures taken from its wav/ and bmp/ folders.\n";
constexpr std::string_view kServiceAbout =
    "Ringvane's monitor without a window, for a machine with no display. It watches the\n"
    "caller-ID modem as the desktop program does: it logs, sounds, pages, lends the port and\n"
    "publishes the calls over MQTT, and prints each call's log.txt line and every errlog.txt\n"
    "line on standard error. It works in the current folder, or in DIR: SETUP.INI and\n"
    "NAME.INI are read there, log.txt and errlog.txt written there.\n";
constexpr std::string_view kOptionsText =
    "\n"
    "  trace         copy every byte the modem sends to trace.log\n"
    "  --folder DIR  work in DIR, made (closed to others) when missing\n"
    "  --help        print this text and exit\n"
    "  --version     print the version and exit\n"
    "\n";
constexpr std::string_view kServiceSignals =
    "SIGHUP reads NAME.INI again. SIGTERM or SIGINT ends it: SETUP.INI is written, as the\n"
    "desktop program's File > Exit writes it.\n";

}  // namespace

bool traceRequested(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        // A null argv entry counts as an empty argument, since a string_view must not be built
        // from a null pointer.
        std::string_view token = firstToken(argv[i] ? std::string_view(argv[i]) : std::string_view());
        if (token.empty()) return false;
        if (token == "trace") return true;
    }
    return false;
}

CommandLine parseCommandLine(int argc, const char* const* argv, CommandSet set) {
    CommandLine line;
    line.tracing = traceRequested(argc, argv);
    // Builds a fresh result that keeps the trace setting but drops a folder read earlier on the
    // line.
    auto ending = [&line](CommandAction action, std::string_view option = {}) {
        return CommandLine{action, line.tracing, std::string(option), {}};
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? std::string_view(argv[i]) : std::string_view();
        // Plain words and a lone "-" are passed over; "trace" has already been dealt with above.
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg == "--help" || arg == "-h") return ending(CommandAction::Help);
        if (arg == "--version") return ending(CommandAction::Version);
        // The "=" is part of the test, so "--folders" does not match and ends as an unknown
        // option.
        if (arg == kFolderOption || arg.starts_with(std::string(kFolderOption) + "=")) {
            const bool attached = arg.size() > kFolderOption.size();
            // For "--folder=/srv" the value starts 9 characters in, past the "=". In the separate
            // form ++i consumes the next argument, so a folder name starting with a dash is not
            // read as an option.
            const char* value = attached       ? argv[i] + kFolderOption.size() + 1
                                : i + 1 < argc ? argv[++i]
                                               : nullptr;
            // An empty value is refused because an empty folder in the result means the current
            // one. With several --folder options the last one wins.
            if (value == nullptr || *value == '\0')
                return ending(CommandAction::UsageError, kFolderOption);
            line.folder = value;
            continue;
        }
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        // Only the part before "=" is looked up: "-style=fusion" carries its value along, while
        // "-style fusion" needs the extra step below, or a value starting with a dash would be
        // judged as an option.
        if (set == CommandSet::Desktop && among(name.substr(0, equals), kQtOptionsWithValue)) {
            if (equals == std::string_view::npos) ++i;  // the value is the next argument
            continue;
        }
        // Compared whole, so a flag written with a value, such as "-sync=1", is an unknown option.
        if (set == CommandSet::Desktop && among(name, kQtFlags)) continue;
        return ending(CommandAction::UsageError, arg);
    }
    return line;
}

std::string usageErrorText(const CommandLine& line) {
    // The bare option name can only mean a missing value here: parseCommandLine handles "--folder"
    // itself and never reports it as unknown.
    if (line.unknownOption == kFolderOption) return "option '--folder' needs a folder";
    return "unknown option '" + line.unknownOption + "'";
}

std::string usageText(std::string_view program, CommandSet set) {
    const bool desktop = set == CommandSet::Desktop;
    std::string text = "Usage: ";
    text += program;
    text += desktop ? " [trace] [--folder DIR] [--help] [--version] [Qt options]\n\n"
                    : " [trace] [--folder DIR] [--help] [--version]\n\n";
    text += desktop ? kDesktopAbout : kServiceAbout;
    text += kOptionsText;
    if (!desktop) return text.append(kServiceSignals);
    text +=
        "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed to Qt.\n"
        "Without a display, run it offscreen: QT_QPA_PLATFORM=offscreen ";
    text += program;
    text += "\n";
    return text;
}

int answerCommandLine(const CommandLine& line, std::string_view program, CommandSet set,
                      std::string_view version) {
    const std::string name(program);
    const std::string usage = usageText(program, set);
    switch (line.action) {
    case CommandAction::Help: std::fputs(usage.c_str(), stdout); return 0;
    case CommandAction::Version:
        // A string_view need not end in a zero, so the length is passed as the precision.
        std::printf("Ringvane %.*s\n", static_cast<int>(version.size()), version.data());
        return 0;
    case CommandAction::UsageError:
        std::fprintf(stderr, "%s: %s\n%s", name.c_str(), usageErrorText(line).c_str(), usage.c_str());
        return kUsageErrorStatus;
    case CommandAction::Run: break;
    }
    // Distinct from the statuses 0 and 2 returned above, so the caller can tell "run" from "exit
    // now".
    return -1;
}

}  // namespace rv
