#include "app/command_line.h"

#include <algorithm>
#include <iterator>

namespace rv {

namespace {

constexpr std::string_view kArgumentDelimiters = " \n\t\r";

// The first token of an argument: leading delimiters skipped, up to the next delimiter.
std::string_view firstToken(std::string_view argument) {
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
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool among(std::string_view word, const auto& list) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

bool traceRequested(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        std::string_view token = firstToken(argv[i] ? std::string_view(argv[i]) : std::string_view());
        if (token.empty()) return false;
        if (token == "trace") return true;
    }
    return false;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    line.tracing = traceRequested(argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? std::string_view(argv[i]) : std::string_view();
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg == "--help" || arg == "-h") return {CommandAction::Help, line.tracing, {}};
        if (arg == "--version") return {CommandAction::Version, line.tracing, {}};
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        if (among(name.substr(0, equals), kQtOptionsWithValue)) {
            if (equals == std::string_view::npos) ++i;  // the value is the next argument
            continue;
        }
        if (among(name, kQtFlags)) continue;
        return {CommandAction::UsageError, line.tracing, std::string(arg)};
    }
    return line;
}

std::string usageText(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += " [trace] [--help] [--version] [Qt options]\n"
            "\n"
            "Ringvane watches a caller-ID modem and announces every call on the desktop. It works in\n"
            "the current folder: SETUP.INI and NAME.INI are read there, log.txt and errlog.txt written\n"
            "there, sounds and pictures taken from its wav/ and bmp/ folders.\n"
            "\n"
            "  trace        copy every byte the modem sends to trace.log\n"
            "  --help       print this text and exit\n"
            "  --version    print the version and exit\n"
            "\n"
            "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed to Qt.\n"
            "Without a display, run it offscreen: QT_QPA_PLATFORM=offscreen ";
    text += program;
    text += "\n";
    return text;
}

}  // namespace rv
