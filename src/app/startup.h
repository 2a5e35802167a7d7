#pragma once
// Start-up and shut-down: the parts that need no window system.
//
// Threads: everything here runs on the main thread. WorkerThreads starts the long-lived workers
// (modem, page scheduler, control socket, and the MQTT link when a broker is set) once the state
// record is complete: configuration read, windows made, trace.log open. They see a finished record from their first step and report
// back only through state.ui.
//
// Shut-down order, and why it differs a little from the plain list of steps: the settings are
// written first, so they persist even if anything later goes wrong; then every worker is asked to
// stop, sounds still playing are cut short, the port is taken away under portMutex (which waits for
// the modem thread's current pass) and closed; the workers are joined; a port that a late reopen
// stored meanwhile is taken and closed too; a call still open is ended as its timer would end it (its line is whole in log.txt, its
// summary queued); trace.log is closed last, when no thread can write to it any more.

#include <memory>
#include <string_view>

namespace rv {

struct AppState;

inline constexpr std::string_view kStartupErrorText = "There were startup errors. Check errlog.txt.";

// Removes what a killed write of SETUP.INI or NAME.INI left behind, then reads SETUP.INI and then
// NAME.INI from the working directory (the second also when the first fails). A file that is not
// there is a first start, not an error: the program runs with its defaults (and writes SETUP.INI at
// exit). True when a file that is there could not be read or held a syntax error; errlog.txt then
// says which and where.
bool readStartupFiles(AppState& state);

// Creates trace.log afresh in the working directory. When it cannot be created, tracing goes on
// without a file. True when open.
bool openTraceFile(AppState& state);

// The long-lived worker threads. start() starts each once; stop() asks them all to end and waits
// for them. The destructor stops them too.
class WorkerThreads {
public:
    WorkerThreads();
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void start(AppState& state);
    void requestStop();
    void join();
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Preferences saved while the monitor runs: the record takes `settings` (every setting and list but
// the windows' places, which are the windows' own). The workers read most settings without a lock,
// so those change only while no worker runs: when one of them changed, the workers are stopped as the
// shut-down stops them (sounds cut, the port closed), the settings taken, and the workers started
// again, which opens the port with its new settings. Settings the workers share safely (the options
// of the flag word, Speak) or that only the window reads (the import's) change at once, without a
// stop. Afterwards the record agrees with SETUP.INI as saved (settingsAtSync). Main thread; it waits
// for the modem thread's current pass, a few seconds at most.
void applySettings(AppState& state, WorkerThreads& workers, const AppState& settings);

// The shut-down of the core: saves the settings the record changed to SETUP.INI (and the directory
// to NAME.INI when saveNamesOnExit is on), each in the file's own text (config/file_update.h), stops
// the workers, closes the modem port, ends a call still open, and closes trace.log. The desktop calls
// it exactly once.
void shutDownCore(AppState& state, WorkerThreads& workers);

}  // namespace rv
