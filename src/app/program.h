#pragma once
// The program from start to end, in one place: what starts in which order, what is wired to what,
// and how it all stops.
//
// The window system is the one part this layer does not know: it reaches it through Desktop, which
// the window layer implements (ui/desktop.cpp) and tests may fake. Everything here runs on the main
// thread.
//
// Start-up order, and why:
// 0. One copy per user: a copy that finds another running shows that one's window and ends before
//    it reads or opens anything (app/single_instance.h).
// 1. SETUP.INI and NAME.INI are read before any window exists, so that windows open where the user
//    left them and the menu shows the saved options.
// 2. The windows are shown, then trace.log is opened when asked for.
// 3. The desktop's bridge is handed to the state record, and only then do the workers start: they
//    see a finished record from their first step and report back only through that bridge.
// 4. A start-up error is reported with the workers already running: a monitor started with nobody
//    at the screen still watches the line and serves the control socket while the box waits.
// 5. The desktop runs its message loop; whatever ends it (window closed, File > Exit, a termination
//    signal) runs the shut-down exactly once, before the loop returns.

#include <functional>

namespace rv {

struct AppState;
class UiBridge;

class Desktop {
public:
    virtual ~Desktop() = default;
    // Makes and shows the main window (and the picture window when enabled) from the settings read.
    virtual void showWindows() = 0;
    // The seam through which worker threads ask the main thread for work; lives as long as the
    // desktop.
    virtual UiBridge& bridge() = 0;
    // Tells the user that a configuration file could not be read or held errors. Must not wait for
    // the user before the message loop runs.
    virtual void reportStartupErrors() = 0;
    // Runs the message loop until the program is to end; `shutDown` runs exactly once, while the
    // windows still exist, before this returns.
    virtual void run(std::function<void()> shutDown) = 0;
    // Another copy holds the one-copy lock: what this one does before it ends, and its exit status.
    // The desktop asks the running copy to bring its window forward (the default).
    virtual int anotherCopyRuns();
    // How preferences the user saved reach the running monitor (applySettings, app/startup.h); given
    // before run().
    virtual void setSettingsApplier(std::function<void(const AppState&)> apply) { (void)apply; }
};

// Runs the monitor on `desktop` in the working directory. Returns the process's exit status.
int runMonitor(AppState& state, Desktop& desktop, bool tracing);

}  // namespace rv
