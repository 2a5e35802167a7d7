#pragma once
// The serial devices present, for the user to choose the modem's among them.
//
// A USB modem has a stable name below /dev/serial/by-id (udev makes it from the maker, the model and
// the serial number), which stays right when USB devices are plugged in another order: those names
// come first, each with its device node and the USB maker and product from sysfs. Then the devices
// without such a name: ttyACM and ttyUSB (USB modems and adapters), and the ttyS ports that have a
// UART behind them (a PC has 4 to 32 ttyS nodes, most of them empty). Each device is listed once.

#include <string>
#include <vector>

namespace rv {

struct SerialDevice {
    std::string path;     // what Port is set to: the by-id path, else the device node
    std::string node;     // the device node: /dev/ttyACM0
    std::string product;  // "U.S. Robotics USB Modem", from the USB device; empty when unknown
};

// The devices present; the roots are the system's unless a test gives a tree of its own.
std::vector<SerialDevice> listSerialDevices(const std::string& devRoot = "/dev",
                                            const std::string& sysRoot = "/sys");

}  // namespace rv
