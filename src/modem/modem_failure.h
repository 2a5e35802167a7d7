#pragma once
// Why the modem could not be set up, and the sentence that tells the user.
//
// initModem (modem/modem_control.h) fills a ModemFailure with what it found out: the device it
// opened, why the open failed, who else uses the device, or how the modem answered. The modem
// thread turns it into one sentence with modemFailureText, writes that to errlog.txt and hands it
// to the main window, which shows it. Every sentence names the device and the cause and says what to
// do about it. A device that another program uses is no failure (Ringvane waits for it); its
// sentence goes to errlog.txt once per borrow, from takePort, and is shown when an initialisation
// was the attempt that found it so.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_users.h"

namespace rv {

enum class ModemFailureCause : uint8_t {
    None,              // the modem was set up
    NoPortName,        // SETUP.INI names no port
    NotFound,          // no such device (ENOENT, ENODEV, ENXIO)
    PermissionDenied,  // EACCES, EPERM: the user may not use the device
    Held,              // another program uses it (its UUCP lock, its open descriptor, its flock):
                       // no failure, Ringvane waits for it
    NotSerial,         // ENOTTY: a file that is no terminal
    OpenError,         // any other reason the open gave
    DeviceLost,        // the device went away during the set-up
    NoAnswer,          // nothing came back to any command
    Refused,           // answers came, but no enabling command was answered OK
};

struct ModemFailure {
    ModemFailureCause cause = ModemFailureCause::None;
    std::string portName;                   // as SETUP.INI gives it
    std::string device;                     // the path opened
    int error = 0;                          // the open's errno (OpenError)
    DeviceUser user;                        // Held: who uses the device (pid 0: not known)
    bool justNoted = false;                 // Held: this attempt noted it in errlog.txt, once a borrow
    std::string account;                    // PermissionDenied: who runs Ringvane
    std::string group;                      // ... and the group that may use the device
    std::vector<std::string> commandsTried;  // NoAnswer, Refused: the enabling commands, without "\r";
                                             // None: those tried, the last the one the modem took
};

// The failure of an open of `portName` that SerialPort::open refused with `error`: the cause, and
// the facts its sentence names (the user and the device's group), looked up now.
ModemFailure openFailure(std::string_view portName, int error);

// The device of `portName` is in use by `user`.
ModemFailure heldFailure(std::string_view portName, const DeviceUser& user);

// The one sentence that tells the user; empty for ModemFailureCause::None.
std::string modemFailureText(const ModemFailure& failure);

}  // namespace rv
