/*
 * Records why a device could not be used and renders that record as text for the user. openFailure
 * and heldFailure gather the facts when the failure happens, and modemFailureText works later from
 * the stored record alone, so the device need not be present by then. Causes found after the open,
 * such as DeviceLost or Refused, are set by initModem on a record it fills itself.
 */
#include "modem/modem_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/device_name.h"

namespace rv {

namespace {

// The group a serial device usually belongs to, named when the device's own cannot be told.
constexpr std::string_view kSerialGroup = "dialout";

// An errno not listed, such as EIO, becomes OpenError, whose sentence depends on the stored number
// for its reason.
ModemFailureCause causeOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return ModemFailureCause::NotFound;
    case EACCES:
    case EPERM: return ModemFailureCause::PermissionDenied;
    case EBUSY: return ModemFailureCause::Held;
    case ENOTTY: return ModemFailureCause::NotSerial;
    default: return ModemFailureCause::OpenError;
    }
}

// Uses the effective user, as the kernel's permission check does. The password entry is preferred
// to USER, which is only an environment setting; with neither, user 1000 is reported as "1000".
std::string userName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return std::to_string(::geteuid());
}

// The group whose members may use the device: its own group, unless that is root's (which nobody
// joins for a modem) or cannot be told.
std::string deviceGroup(const std::string& device) {
    // stat needs no read or write permission on the device itself, so this still works after an
    // open refused with EACCES.
    struct stat st{};
    if (::stat(device.c_str(), &st) == 0 && st.st_gid != 0)
        if (const group* gr = ::getgrgid(st.st_gid); gr && gr->gr_name) return gr->gr_name;
    return std::string(kSerialGroup);
}

// "/dev/ttyS0", or "/dev/ttyS0 (Port COM1)" when SETUP.INI names it otherwise.
std::string deviceText(const ModemFailure& f) {
    if (f.portName.empty() || f.portName == f.device) return f.device;
    return f.device + " (Port " + f.portName + ")";
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Begins in lower case because the sentences put it after "then".
constexpr std::string_view kTryAgain = "choose File > Re-initialize modem.";

}  // namespace

ModemFailure openFailure(std::string_view portName, int error) {
    ModemFailure f;
    f.portName = std::string(portName);
    f.device = devicePathFor(portName);
    f.error = error;
    // Tested before the errno is looked at: takePort passes ENOENT along with an empty path, which
    // would otherwise be reported as a missing device instead of a missing setting.
    if (f.device.empty()) {
        f.cause = ModemFailureCause::NoPortName;
        return f;
    }
    f.cause = causeOf(error);
    // Only the permission sentence names an account and a group, so the other causes skip these
    // lookups.
    if (f.cause == ModemFailureCause::PermissionDenied) {
        f.account = userName();
        f.group = deviceGroup(f.device);
    }
    return f;
}

// justNoted stays false here; takePort sets it after writing the log entry.
ModemFailure heldFailure(std::string_view portName, const DeviceUser& user) {
    ModemFailure f;
    f.cause = ModemFailureCause::Held;
    f.portName = std::string(portName);
    f.device = devicePathFor(portName);
    f.user = user;
    return f;
}

std::string modemFailureText(const ModemFailure& f) {
    const std::string on = "Cannot enable caller ID on " + deviceText(f) + ": ";
    const std::string retry(kTryAgain);
    switch (f.cause) {
    case ModemFailureCause::None: return {};
    case ModemFailureCause::NoPortName:
        return "Cannot enable caller ID: no modem port is set. Close Ringvane and set Port in SETUP.INI (which it "
               "writes when it closes), for example Port = \"ttyACM0\".";
    case ModemFailureCause::NotFound:
        return on + "there is no such device. Plug the modem in, then " + retry +
               " If Port in SETUP.INI names the wrong device, correct it while Ringvane is closed.";
    case ModemFailureCause::PermissionDenied:
        return on + "permission denied. Members of the group " + f.group + " may use it: add the user " + f.account +
               " to it (sudo usermod -aG " + f.group + " " + f.account + "), log in again, then " + retry;
    case ModemFailureCause::Held:
        return "Port " + f.device + " is in use by " + describeUser(f.user) + ": Ringvane waits until it is free";
    case ModemFailureCause::NotSerial:
        return on + "it is not a serial device. Correct Port in SETUP.INI while Ringvane is closed.";
    case ModemFailureCause::OpenError:
        return on + "it cannot be opened (" + std::strerror(f.error) + ").";
    case ModemFailureCause::DeviceLost:
        return on + "the device went away while the modem was being set up. Plug it in again, then " + retry;
    case ModemFailureCause::NoAnswer:
        return on + "the modem does not answer; nothing came back to AT or to " + joined(f.commandsTried, ", ") +
               ". Check that it is switched on and that Baud in SETUP.INI suits it.";
    case ModemFailureCause::Refused:
        return on + "the modem refused every caller-ID command tried: " + joined(f.commandsTried, ", ") +
               ". Set ModemInitString in SETUP.INI to the command this modem takes, while Ringvane is closed.";
    }
    // Reached only by a value with no case above. Leaving out a default lets compilers warn when a
    // new cause has no sentence; without one it would give the same empty text as None.
    return {};
}

}  // namespace rv
