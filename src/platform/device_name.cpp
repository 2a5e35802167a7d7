#include "platform/device_name.h"

#include <algorithm>

namespace rv {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}
}  // namespace

std::string devicePathFor(std::string_view portName) {
    if (portName.empty()) return {};
    if (portName.find('/') != std::string_view::npos) return std::string(portName);
    if (portName.size() > 3 && portName.size() <= 9 && equalsIgnoringCase(portName.substr(0, 3), "COM")) {
        std::string_view digits = portName.substr(3);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            long n = std::stol(std::string(digits));
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + std::string(portName);
}

}  // namespace rv
