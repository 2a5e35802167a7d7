#pragma once
// SerialPort: the program's only path to the modem.
//
// Principles of operation
//
// Opening. serialOpen maps the configured name to a device path (devicePathFor), opens it with
// O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC (never creating it), then takes flock(LOCK_EX|LOCK_NB), which
// holds against every other program and against root, and TIOCEXCL, which refuses further opens of
// the tty. Either failing means another program holds the device: the open fails and nothing stays
// open. The line is put in raw mode at once, because a tty in line mode hides received bytes until
// a newline. Then the reader thread starts and DTR and RTS are raised (TIOCMBIS; a pseudo-terminal
// answers ENOTTY, which is ignored).
//
// Setting up. serialSetLine sets the speed through the termios B-constant of the rate (a rate with
// none is refused: result 1, and the character format is then not touched), then character size,
// parity (mark and space through CMSPAR) and stop bits (one and a half becomes two) in a second
// step (refused: result 2). Raw mode is applied again with every setting.
//
// Reading. The reader thread waits in poll() until the device has bytes (so an idle line costs no
// wake-ups), asks how many wait (TIOCINQ), reads at most 2043 of them without blocking, puts them in
// a 16000-byte ring (ByteRing) and at once announces them: it raises the port's own WakeSignal and
// the consumer's, when one was given (serialWakeOnData), then waits in poll() again. The one
// consumer takes bytes from the ring: serialReadByte, the timed reads, serialDrain and
// serialWaitFor, which sleep on the port's signal until bytes come or their time runs out, and the
// owner's loop, which sleeps on its own signal between looks. When the ring is full, arriving bytes
// are dropped and the unread ones kept.
//
// Losing. A device that goes away (a USB modem unplugged, the simulated modem closed) is noticed
// by the reader and the writers: POLLHUP or POLLERR, a read returning 0 after poll reported data,
// or EIO from TIOCINQ, read, write or tcgetattr. The port is then lost for good (serialLost): the
// reader stops reading, writes are no longer tried, the loss is announced like arriving bytes, and
// the owner closes the port and opens the device anew once it is back.
//
// Closing. serialClose (or dropping the port's owning pointer) stops the reader, waits for the transmit queue to empty (TIOCOUTQ, 100 ms
// steps, at most 5 s), pauses 600 ms, lowers DTR and RTS, waits for the reader's end, clears
// TIOCEXCL (so that the next open of the same tty is not refused while another descriptor keeps it
// alive) and closes the device. A lost port skips the waits. The port object is then freed; a port
// is never reopened.
//
// Threads. Writes, settings and reads come from one thread at a time (the modem thread in this
// program); serialClose may run on another thread once nothing else uses the port.
//
// Results: 0 success, 1 failure (also for any operation given no port), -1 "no open port" for the
// reads. Every wait on the device is bounded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device_name.h"  // devicePathFor
#include "state/serial_port_ptr.h"

namespace rv {

class WakeSignal;

inline constexpr int kPollSleepMs = 50;           // pollSleep; the reader's pause when a read finds nothing
inline constexpr int kMaxDeviceRead = 2043;
inline constexpr int kCloseDrainLimitMs = 5000;   // transmit queue wait in serialClose
inline constexpr int kCloseSettleMs = 600;
inline constexpr int kDrainSilenceMs = 500;       // serialDrain ends after this much silence
inline constexpr int kDrainLimitMs = 10000;       // ... or gives up after this long
inline constexpr int kWriteLimitMs = 2000;        // a write waits this long for room at most

// Opens the device exclusively, raises DTR and RTS and starts the reader thread. Null on failure
// (no name, missing, held by another program, no reader thread); nothing is left open then, and
// `error`, when given, tells why as an errno value: ENOENT for no name or no such device, EACCES,
// EBUSY when another program holds the device, ENOTTY for a file that is no terminal, or whatever
// else the system said. Dropping the pointer closes the port as serialClose does.
SerialPortPtr serialOpen(std::string_view portName, int* error = nullptr);
// Stops the reader, sends pending output (at most 5 s), pauses 600 ms, lowers DTR and RTS, closes
// and frees the port. 0; null does nothing and returns 1.
int serialClose(SerialPortPtr port);
// 0 done, 1 bit rate refused, 2 character format refused (data bits other than 5..8, or the device
// refused it). Null: 1.
int serialSetLine(SerialPort* port, int32_t baud, int32_t parityLetter, int32_t dataBits,
                  int32_t stopBits);
// Writes the text, without terminator. 0; 1 when there is no port or no text. The outcome of the
// write itself is not reported (a failure that shows the device gone marks the port lost).
int serialWrite(SerialPort* port, std::string_view text);
// True when the ring holds an unread byte.
bool serialDataAvailable(SerialPort* port);
// The next byte of the ring (0..255). Waits while the ring is empty; -1 when there is no port, or
// when the ring is empty and the port is lost (no byte can come any more).
int serialReadByte(SerialPort* port);
// The byte with timedOut false; 0 with timedOut true when `timeoutMs` passed; -1 when not open.
int serialReadByteTimed(SerialPort* port, int timeoutMs, bool& timedOut);
// Stores up to `max` bytes (not terminated). The count, with timedOut false when `max` was reached
// and true when the time ran out (the limit covers the whole read); -1 when not open.
int serialReadTimed(SerialPort* port, char* buffer, int max, int timeoutMs, bool& timedOut);
// Discards input until 500 ms pass without a byte: 0. 1 when the port is not open, or when the line
// did not fall silent within 10 s (gave up).
int serialDrain(SerialPort* port);
// Waits up to `seconds` for `expected` to arrive (bit 7 of each byte cleared; "^x" stands for x AND
// 0x3F, so ^M^J is CR LF). 0 when it arrived or is empty, 1 when the time ran out or no port. The
// bytes taken are consumed.
int serialWaitFor(SerialPort* port, std::string_view expected, int seconds);
// True once the device has reported that it is gone (unplugged, simulator closed).
bool serialLost(SerialPort* port);
// From now on the reader also raises `wake` whenever it puts bytes in the ring or finds the device
// gone (null: no longer). Called by the consuming thread; bytes that came before the call are in the
// ring for its next look. `wake` must outlive the port or be replaced first.
void serialWakeOnData(SerialPort* port, WakeSignal* wake);
// Sleeps until more than `milliseconds` have passed.
void delayMs(int milliseconds);
// Sleeps 50 ms.
void pollSleep();

}  // namespace rv
