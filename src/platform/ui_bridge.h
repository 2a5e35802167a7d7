#pragma once
// The seam between the core and the desktop.
//
// Worker threads never touch windows. They ask the main thread for work through this interface:
// post() queues a command for the main window and returns at once (never waits for the main
// thread); the end-of-call timer is started and stopped the same way. The Qt main window implements
// it with queued calls; tests use a fake that records what was asked and fires the timer by hand.

namespace rv {

// Commands that worker threads post to the main window.
inline constexpr int kCmdShowCallerPicture = 121;  // load callBmp into the picture window
inline constexpr int kCmdModemInitFailed = 500;    // the modem could not be set up (state.modemFailure says why)
inline constexpr int kCmdModemBusy = 501;          // another program uses the modem; the monitor waits
inline constexpr int kCmdModemStatus = 502;        // the modem's state changed (state.modemStatus)
inline constexpr int kCmdCallerUpdate = 512;       // raise the main window, repaint the banner
inline constexpr int kCmdBringToFront = 513;       // another copy was started: show this one

inline constexpr int kCallTimerMs = 30000;  // end of call, 30 s after the last ring

class UiBridge {
public:
    virtual ~UiBridge() = default;
    virtual void post(int command) = 0;
    // (Re)starts the end-of-call timer; on expiry the main thread runs endCall.
    virtual void startCallTimer(int milliseconds) = 0;
    virtual void stopCallTimer() = 0;
};

}  // namespace rv
