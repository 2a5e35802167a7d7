#pragma once
// How a configured port name becomes a device path, shared by the monitor and ringvane-lend so both
// always mean the same device: "COMn" is /dev/ttyS(n-1); a name holding '/' is a path used as given;
// any other name is /dev/NAME. An empty name has no device (empty result).

#include <string>
#include <string_view>

namespace rv {

std::string devicePathFor(std::string_view portName);

}  // namespace rv
