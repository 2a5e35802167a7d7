// The sentence that tells why the modem could not be set up: one row per cause, each naming the
// device and the cause, and what an open's errno says.

#include "modem/modem_failure.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "modem/serial_port.h"
#include "modemsim.h"
#include "test_support.h"

namespace rv {
namespace {

const std::vector<std::string> kCommands = {"AT #CID=1", "AT %CCID=1", "AT S42.2=1", "AT+VCID=1"};

TEST(ModemFailureText, EveryCauseNamesTheDeviceAndWhatToDo) {
    struct Case {
        const char* name;
        ModemFailure failure;
        std::string text;
    } cases[] = {
        {"set up", {.cause = ModemFailureCause::None, .portName = "ttyACM0", .device = "/dev/ttyACM0"}, ""},
        {"no port", {.cause = ModemFailureCause::NoPortName},
         "Cannot enable caller ID: no modem port is set. Close Ringvane and set Port in SETUP.INI (which it writes "
         "when it closes), for example Port = \"ttyACM0\"."},
        {"missing, named as a COM port", {.cause = ModemFailureCause::NotFound, .portName = "COM1", .device = "/dev/ttyS0"},
         "Cannot enable caller ID on /dev/ttyS0 (Port COM1): there is no such device. Plug the modem in, then choose "
         "File > Re-initialize modem. If Port in SETUP.INI names the wrong device, correct it while Ringvane is closed."},
        {"permission denied",
         {.cause = ModemFailureCause::PermissionDenied, .portName = "/dev/ttyS0", .device = "/dev/ttyS0",
          .account = "alice", .group = "dialout"},
         "Cannot enable caller ID on /dev/ttyS0: permission denied. Members of the group dialout may use it: add the "
         "user alice to it (sudo usermod -aG dialout alice), log in again, then choose File > Re-initialize modem."},
        {"held by a program", {.cause = ModemFailureCause::Held, .device = "/dev/ttyUSB0", .user = {4242, "minicom"}},
         "Port /dev/ttyUSB0 is in use by minicom (pid 4242): Ringvane waits until it is free"},
        {"held by a program that cannot be told", {.cause = ModemFailureCause::Held, .device = "/dev/ttyUSB0"},
         "Port /dev/ttyUSB0 is in use by another program: Ringvane waits until it is free"},
        {"not a serial device", {.cause = ModemFailureCause::NotSerial, .device = "/tmp/notes"},
         "Cannot enable caller ID on /tmp/notes: it is not a serial device. Correct Port in SETUP.INI while Ringvane "
         "is closed."},
        {"another reason", {.cause = ModemFailureCause::OpenError, .device = "/dev/ttyS0", .error = EIO},
         "Cannot enable caller ID on /dev/ttyS0: it cannot be opened (Input/output error)."},
        {"unplugged during the set-up", {.cause = ModemFailureCause::DeviceLost, .device = "/dev/ttyACM0"},
         "Cannot enable caller ID on /dev/ttyACM0: the device went away while the modem was being set up. Plug it in "
         "again, then choose File > Re-initialize modem."},
        {"silent", {.cause = ModemFailureCause::NoAnswer, .device = "/dev/ttyACM0", .commandsTried = kCommands},
         "Cannot enable caller ID on /dev/ttyACM0: the modem does not answer; nothing came back to AT or to AT #CID=1, "
         "AT %CCID=1, AT S42.2=1, AT+VCID=1. Check that it is switched on and that Baud in SETUP.INI suits it."},
        {"refusing", {.cause = ModemFailureCause::Refused, .device = "/dev/ttyACM0", .commandsTried = kCommands},
         "Cannot enable caller ID on /dev/ttyACM0: the modem refused every caller-ID command tried: AT #CID=1, AT "
         "%CCID=1, AT S42.2=1, AT+VCID=1. Set ModemInitString in SETUP.INI to the command this modem takes, while "
         "Ringvane is closed."},
    };
    for (const Case& c : cases) EXPECT_EQ(modemFailureText(c.failure), c.text) << c.name;
}

TEST(OpenFailure, TheOpensErrnoGivesTheCause) {
    struct Case {
        int error;
        ModemFailureCause cause;
    } cases[] = {
        {ENOENT, ModemFailureCause::NotFound},         {ENODEV, ModemFailureCause::NotFound},
        {ENXIO, ModemFailureCause::NotFound},          {EACCES, ModemFailureCause::PermissionDenied},
        {EPERM, ModemFailureCause::PermissionDenied},  {EBUSY, ModemFailureCause::Held},
        {ENOTTY, ModemFailureCause::NotSerial},        {EIO, ModemFailureCause::OpenError},
    };
    for (const Case& c : cases) {
        const ModemFailure f = openFailure("/nonexistent/ttyZ9", c.error);
        EXPECT_EQ(f.cause, c.cause) << c.error;
        EXPECT_EQ(f.device, "/nonexistent/ttyZ9");
        EXPECT_EQ(f.error, c.error);
    }
    EXPECT_EQ(openFailure("", ENOENT).cause, ModemFailureCause::NoPortName);
    EXPECT_EQ(openFailure("COM2", ENOENT).device, "/dev/ttyS1");
    const ModemFailure denied = openFailure("/nonexistent/ttyZ9", EACCES);
    EXPECT_EQ(denied.group, "dialout") << "a device that cannot be looked at: the usual group";
    EXPECT_FALSE(denied.account.empty());
}

// SerialPort::open says why it failed, as the errno values the causes above are read from.
TEST(SerialPortOpen, SaysWhyItFailed) {
    test::TempDir dir;
    test::writeFile(dir / "plain", "not a tty");
    sim::ModemSim sim(dir / "modem");
    ASSERT_TRUE(sim.start());
    SerialPortPtr first = SerialPort::open((dir / "modem").string());
    ASSERT_NE(first, nullptr);
    struct Case {
        const char* name;
        std::string port;
        int error;
    } cases[] = {
        {"no name", "", ENOENT},
        {"no such device", (dir / "absent").string(), ENOENT},
        {"no terminal", (dir / "plain").string(), ENOTTY},
        {"held by another open", (dir / "modem").string(), EBUSY},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(SerialPort::open(c.port, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    int untouched = -7;
    first.reset();
    SerialPortPtr again = SerialPort::open((dir / "modem").string(), &untouched);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(untouched, -7) << "a successful open leaves the reason alone";
}

}  // namespace
}  // namespace rv
