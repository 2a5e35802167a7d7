#pragma once
// SerialPortPtr: the owner of an open modem port.
//
// The state record holds the port, but the record sits below the serial layer and must not depend
// on it. So the pointer carries its own closing function, set by the serial layer when it opens the
// port: whoever drops the pointer closes the device properly, and the record needs nothing but
// this forward declaration.

#include <memory>

namespace rv {

class SerialPort;

struct SerialPortCloser {
    void (*close)(SerialPort*) = nullptr;
    void operator()(SerialPort* port) const noexcept {
        if (close) close(port);
    }
};

using SerialPortPtr = std::unique_ptr<SerialPort, SerialPortCloser>;

}  // namespace rv
