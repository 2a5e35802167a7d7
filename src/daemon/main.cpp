// ringvaned: the monitor without a window, for a machine with no display. The same start-up,
// workers and shut-down as the desktop program (app/program.h), through ServiceDesktop.

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/program.h"
#include "app/working_folder.h"
#include "daemon/service_desktop.h"
#include "daemon/service_output.h"
#include "state/app_state.h"

namespace {

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [trace] [--folder DIR] [--help] [--version]\n"
           "\n"
           "Ringvane's monitor without a window, for a machine with no display. It watches the caller-ID\n"
           "modem as the desktop program does: it logs, sounds, pages, lends the port and publishes the\n"
           "calls over MQTT, and prints each call's log.txt line and every errlog.txt line on standard\n"
           "error. It works in the current folder, or in DIR: SETUP.INI and NAME.INI are read there,\n"
           "log.txt and errlog.txt written there.\n"
           "\n"
           "  trace         copy every byte the modem sends to trace.log\n"
           "  --folder DIR  work in DIR, made (closed to others) when missing\n"
           "  --help        print this text and exit\n"
           "  --version     print the version and exit\n"
           "\n"
           "SIGHUP reads NAME.INI again. SIGTERM or SIGINT ends it: SETUP.INI is written, as the desktop\n"
           "program's File > Exit writes it.\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rv;
    const std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "ringvaned";
    const CommandLine line = parseCommandLine(argc, argv, CommandSet::service);
    if (const int status = answerCommandLine(line, program, usage(program), RINGVANE_VERSION); status >= 0)
        return status;
    if (!enterFolderOption(program, line.folder)) return 1;

    // A reader of standard error that went away (a closed pipe) must not end the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = blockServiceSignals();
    echoLogs();

    auto state = std::make_unique<AppState>();
    ServiceDesktop desktop(*state, signals);
    return runMonitor(*state, desktop, line.tracing);
}
