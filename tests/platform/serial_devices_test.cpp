// The serial devices offered for the modem, from a /dev and /sys of the test's own making: the
// by-id names first with the USB maker and product, then the other devices in natural order, each
// device once, and none of the empty ttyS nodes a PC has.

#include "platform/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

void file(const fs::path& path, const std::string& text = "") {
    fs::create_directories(path.parent_path());
    test::writeFile(path, text);
}

// A tty in sysfs: its class entry's device link leads into a USB interface folder whose parent holds
// the USB device's maker and product, as the kernel lays them out.
void usbTty(const fs::path& sys, const std::string& name, const std::string& maker,
            const std::string& product) {
    const fs::path usb = sys / ("devices/pci0000:00/usb1/1-1-" + name);
    const fs::path interface = usb / "1-1:1.0";
    fs::create_directories(interface);
    if (!maker.empty()) file(usb / "manufacturer", maker + "\n");
    if (!product.empty()) file(usb / "product", product + "\n");
    fs::create_directories(sys / "class/tty" / name);
    fs::create_directory_symlink(interface, sys / "class/tty" / name / "device");
}

TEST(SerialDevices, ByIdNamesFirstThenTheRestEachOnce) {
    test::TempDir dir;
    const fs::path dev = dir / "dev", sys = dir / "sys";
    for (const char* node : {"ttyACM0", "ttyACM10", "ttyACM2", "ttyUSB0", "ttyS0", "ttyS1", "tty0"})
        file(dev / node);
    usbTty(sys, "ttyACM0", "U.S. Robotics", "USB Modem");
    usbTty(sys, "ttyACM2", "", "Conexant USB Modem");
    usbTty(sys, "ttyACM10", "", "");
    usbTty(sys, "ttyUSB0", "FTDI", "FTDI USB Serial");
    file(sys / "class/tty/ttyS0/type", "4\n");  // a 16550A behind it
    file(sys / "class/tty/ttyS1/type", "0\n");  // a node without a UART
    fs::create_directories(sys / "class/tty/tty0");
    fs::create_directories(dev / "serial/by-id");
    fs::create_symlink("../../ttyACM0", dev / "serial/by-id/usb-U.S._Robotics_USB_Modem_0001-if00");

    std::string listed;
    for (const SerialDevice& d : listSerialDevices(dev.string(), sys.string()))
        listed += d.path.substr(dev.string().size()) + " = " + d.node.substr(dev.string().size()) +
                  " (" + d.product + ")\n";
    EXPECT_EQ(
        listed,
        "/serial/by-id/usb-U.S._Robotics_USB_Modem_0001-if00 = /ttyACM0 (U.S. Robotics USB Modem)\n"
        "/ttyACM2 = /ttyACM2 (Conexant USB Modem)\n"
        "/ttyACM10 = /ttyACM10 ()\n"
        "/ttyS0 = /ttyS0 ()\n"
        "/ttyUSB0 = /ttyUSB0 (FTDI USB Serial)\n");
}

TEST(SerialDevices, NoneWhereThereAreNone) {
    test::TempDir dir;
    EXPECT_TRUE(listSerialDevices((dir / "dev").string(), (dir / "sys").string()).empty());
}

}  // namespace
}  // namespace rv
