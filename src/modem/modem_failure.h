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
    none,              // the modem was set up
    noPortName,        // SETUP.INI names no port
    notFound,          // no such device (ENOENT, ENODEV, ENXIO)
    permissionDenied,  // EACCES, EPERM: the user may not use the device
    held,              // another program uses it (its UUCP lock, its open descriptor, its flock):
                       // no failure, Ringvane waits for it
    notSerial,         // ENOTTY: a file that is no terminal
    openError,         // any other reason the open gave
    deviceLost,        // the device went away during the set-up
    noAnswer,          // nothing came back to any command
    refused,           // answers came, but no enabling command was answered OK
};

struct ModemFailure {
    ModemFailureCause cause = ModemFailureCause::none;
    std::string portName;                   // as SETUP.INI gives it
    std::string device;                     // the path opened
    int error = 0;                          // the open's errno (openError)
    DeviceUser user;                        // held: who uses the device (pid 0: not known)
    bool justNoted = false;                 // held: this attempt wrote it to errlog.txt (once per borrow)
    std::string account;                    // permissionDenied: who runs Ringvane
    std::string group;                      // ... and the group that may use the device
    std::vector<std::string> commandsTried;  // noAnswer, refused: the enabling commands, without "\r";
                                             // none: those tried, the last the one the modem took
};

// The failure of an open of `portName` that serialOpen refused with `error`: the cause, and the facts
// its sentence names (the user and the device's group), looked up now.
ModemFailure openFailure(std::string_view portName, int error);

// The device of `portName` is in use by `user`.
ModemFailure heldFailure(std::string_view portName, const DeviceUser& user);

// The one sentence that tells the user; empty for ModemFailureCause::none.
std::string modemFailureText(const ModemFailure& failure);

}  // namespace rv
