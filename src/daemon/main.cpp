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

int main(int argc, char** argv) {
    using namespace rv;
    const std::string program =
        argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "ringvaned";
    const CommandLine line = parseCommandLine(argc, argv, CommandSet::Service);
    const int answered = answerCommandLine(line, program, CommandSet::Service, RINGVANE_VERSION);
    if (answered >= 0) return answered;
    if (!enterFolderOption(program, line.folder)) return 1;

    // A reader of standard error that went away (a closed pipe) must not end the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = blockServiceSignals();
    echoLogs();

    auto state = std::make_unique<AppState>();
    ServiceDesktop desktop(*state, signals);
    return runMonitor(*state, desktop, line.tracing);
}
