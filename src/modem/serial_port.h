#pragma once
// SerialPort: the program's only path to the modem.
// (Principles of operation: to be completed by the serial layer's implementation.)
//
// Vocabulary of results: 0 success, 1 failure, -1 "no open port" for the timed reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

class SerialPort;

// Maps a configured port name to a device path: "COMn" -> /dev/ttyS(n-1); a name holding '/' is a
// path used as given; any other name -> /dev/NAME.
std::string devicePathFor(std::string_view portName);

// Opens the device exclusively, raises DTR and RTS and starts the reader thread. nullptr on failure
// (missing, held by another program, no reader thread); nothing is left open then.
SerialPort* serialOpen(std::string_view portName);
// Stops the reader, sends pending output (at most 5 s), pauses 600 ms, lowers DTR and RTS, closes
// and frees the port. Null does nothing.
int serialClose(SerialPort* port);
// 0 done, 1 bit rate refused, 2 line characteristics refused.
int serialSetLine(SerialPort* port, int32_t baud, int32_t parityLetter, int32_t dataBits,
                  int32_t stopBits);
int serialWrite(SerialPort* port, std::string_view text);
bool serialDataAvailable(SerialPort* port);
// The next byte of the ring (waits until there is one; callers test serialDataAvailable first).
int serialReadByte(SerialPort* port);
int serialReadByteTimed(SerialPort* port, int timeoutMs, bool& timedOut);
int serialReadTimed(SerialPort* port, char* buffer, int max, int timeoutMs, bool& timedOut);
int serialDrain(SerialPort* port);
int serialWaitFor(SerialPort* port, std::string_view expected, int seconds);
// True once the device has reported that it is gone (unplugged, simulator closed).
bool serialLost(SerialPort* port);
void delayMs(int milliseconds);
void pollSleep();

}  // namespace rv
