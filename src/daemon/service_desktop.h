#pragma once
// The monitor without a window: the Desktop that ringvaned hands to runMonitor (app/program.h), so
// that it starts, runs and stops in the desktop program's order.
//
// There is nothing to show. What a window would show of a call is the call's line in log.txt, which
// reaches standard error with every errlog.txt line (daemon/service_output.h); the commands the
// workers post ask a window for what errlog.txt says too, so they need no answer here.
//
// The main thread's loop waits in poll() on two descriptors and nothing else:
// - a signalfd for SIGTERM, SIGINT and SIGHUP. blockServiceSignals() blocks them before any thread
//   starts, so every thread inherits the mask and none takes them (the programs the monitor starts
//   get them back: platform/process.cpp clears the mask in the child). SIGTERM and SIGINT end the
//   loop and run the one shut-down, as the window's File > Exit does; SIGHUP reads NAME.INI again,
//   as File > Re-read NAME.INI does;
// - a timerfd, the end-of-call timer. The bridge arms and disarms it on the worker thread that asks,
//   in the order asked (call handling asks under textMutex); its expiry runs endCall on the main
//   thread. Arming or disarming drops an expiry not yet read, so a stop wins over an expiry before
//   it, as a stopped QTimer does.

#include <signal.h>

#include <functional>
#include <string>

#include "app/program.h"
#include "platform/fdio.h"
#include "platform/ui_bridge.h"

namespace rv {

struct AppState;

// Blocks the signals the loop serves in the calling thread and returns them. Before any other thread
// starts.
sigset_t blockServiceSignals();

class ServiceDesktop : public Desktop {
public:
    ServiceDesktop(AppState& state, const sigset_t& signals);

    void showWindows() override;
    UiBridge& bridge() override { return bridge_; }
    void reportStartupErrors() override;
    void run(std::function<void()> shutDown) override;
    int anotherCopyRuns() override;

private:
    class TimerBridge : public UiBridge {
    public:
        TimerBridge();
        void post(WorkerCommand) override {}
        void startCallTimer(int milliseconds) override;
        void stopCallTimer() override;
        int fd() const { return timer_.get(); }

    private:
        UniqueFd timer_;
    };

    // What one signal asks; false when the loop is to end.
    bool serve(int signalNumber);

    AppState& state_;
    UniqueFd signals_;
    TimerBridge bridge_;
};

}  // namespace rv
