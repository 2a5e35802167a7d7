#pragma once
// Test modem: whether a modem answers on a device, who it is, and which caller-ID command it takes,
// with the line settings the user is about to save, while the monitor runs.
//
// Borrowing. When the device is the one the monitor holds, the test borrows it through `loan`, which
// the window makes as any other program borrows the port: a CLOSE over the monitor's own control
// socket (portshare/control_client.h), answered once the modem thread has released the port; when
// the test is done, an OPEN, and the modem thread takes the device back and sets the modem up again.
// Any other device is opened as the monitor opens its own: not while another program
// uses it (its UUCP lock, its flock, its open descriptor; platform/device_users.h), and with our UUCP
// lock held while it is open.
//
// The test. The line is set up; "AT" shows whether anything answers; "AT+GMI" and "AT+GMM" ask the
// maker and the model; the ModemInitString is sent; then the caller-ID commands are tried in the
// monitor's order (kCallerIdCommands) until the modem answers one with OK. The outcome is one
// sentence: "Caller ID enabled with AT+VCID=1 on USRobotics 5637 at /dev/ttyACM0.", or what is wrong
// in the words of the monitor's own notice (modem/modem_failure.h).
//
// Threads. probeModem takes seconds: the window runs it on a helper thread (state.helpers) and hears
// the result through a queued call. It reads the flag word (atomic) and, under portMutex, whether the
// monitor holds the device; it never uses the monitor's port. Every step gives up once `stop` is
// requested (the shut-down stops the helpers), and every wait on the modem is bounded.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace rv {

struct AppState;

// The settings a test uses: copied from the values the user is editing, on the main thread.
struct ProbeSettings {
    std::string portName;
    int32_t baud = 0;
    int32_t parity = 'N';
    int32_t dataBits = 8;
    int32_t stopBits = 0;
    std::string initString;
    std::string lockDir;  // empty: the system's
};

ProbeSettings probeSettingsOf(const AppState& settings);

struct ProbeResult {
    bool callerId = false;  // a caller-ID command was answered OK
    std::string command;    // that command, without its "\r"
    std::string identity;   // the maker and model the modem gave, or empty
    std::string device;     // the device tested
    std::string sentence;   // the outcome for the user, in one sentence
};

// How the test takes the monitor's device and gives it back; each gets the port's name as SETUP.INI
// gives it. `borrow` answers true once the monitor has let go of the device.
struct PortLoan {
    std::function<bool(const std::string& portName)> borrow;
    std::function<void(const std::string& portName)> giveBack;
};

ProbeResult probeModem(AppState& state, const ProbeSettings& settings, const PortLoan& loan,
                       std::stop_token stop = {});

}  // namespace rv
