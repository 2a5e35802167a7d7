#pragma once
// The seam between the core and the desktop.
//
// Worker threads never touch windows. They ask the main thread for work through this interface:
// post() queues a command for the main window and returns at once (never waits for the main
// thread); the end-of-call timer is started and stopped the same way. The Qt main window implements
// it with queued calls; tests use a fake that records what was asked and fires the timer by hand.

#include <cstdint>

namespace rv {

// Commands that worker threads post to the main window. A type of their own, apart from the menu's
// command ids (ui/menu_table.h), so that the window's handlers cannot take one for the other.
enum class WorkerCommand : uint8_t {
    ShowCallerPicture,  // load callBmp into the picture window
    ModemInitFailed,    // the modem could not be set up (state.modemFailure says why)
    ModemBusy,          // another program uses the modem; the monitor waits
    ModemStatus,        // what the modem does changed (state.modemStatus)
    CallerUpdate,       // raise the main window, repaint the banner
    BringToFront,       // another copy was started: show this one
};

class UiBridge {
public:
    virtual ~UiBridge() = default;
    virtual void post(WorkerCommand command) = 0;
    // (Re)starts the end-of-call timer; on expiry the main thread runs endCall.
    virtual void startCallTimer(int milliseconds) = 0;
    virtual void stopCallTimer() = 0;
};

}  // namespace rv
