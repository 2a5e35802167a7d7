#pragma once
// SerialPort: the program's only path to the modem.
//
// Principles of operation
//
// Opening. SerialPort::open maps the configured name to a device path (devicePathFor), opens it with
// O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC (never creating it), then takes flock(LOCK_EX|LOCK_NB), which
// holds against every other program and against root, and TIOCEXCL, which refuses further opens of
// the tty. Either failing means another program holds the device: the open fails and nothing stays
// open. The line is put in raw mode at once, because a tty in line mode hides received bytes until
// a newline. Then the reader thread starts and DTR and RTS are raised (TIOCMBIS; a pseudo-terminal
// answers ENOTTY, which is ignored).
//
// Setting up. setLine sets the speed through the termios B-constant of the rate (a rate with none is
// refused: BitRateRefused, and the character format is then not touched), then character size,
// parity (mark and space through CMSPAR) and stop bits (one and a half becomes two) in a second step
// (refused: FormatRefused). Raw mode is applied again with every setting.
//
// Reading. The reader thread waits in poll() until the device has bytes (so an idle line costs no
// wake-ups), asks how many wait (TIOCINQ), reads at most 2043 of them without blocking, puts them in
// a 16000-byte ring (ByteRing) and at once announces them: it raises the port's own WakeSignal and
// the consumer's, when one was given (wakeOnData), then waits in poll() again. The one consumer takes
// bytes from the ring: readByte, the timed reads, drain and waitFor, which sleep on the port's signal
// until bytes come or their time runs out, and the owner's loop, which sleeps on its own signal
// between looks. The reader hands bytes on a line at a time (a line ends with a carriage return
// or a line feed):
// when the ring fills while a line arrives, that whole line is dropped and the unread ones kept, and
// errlog.txt gets one note for each flood. An unended line is handed on at the end of each read
// while the ring is less than half full.
//
// Losing. A device that goes away (a USB modem unplugged, the simulated modem closed) is noticed by
// the reader and the writers: POLLHUP or POLLERR, a read returning 0 after poll reported data, or
// EIO, ENXIO or ENODEV from TIOCINQ, read, write, tcgetattr or tcsetattr. The port is then lost for
// good (lost()): the reader stops reading, writes are no longer tried, the loss is announced like
// arriving bytes, and the owner drops the port and opens the device anew once it is back.
//
// Closing. Dropping the port's owning pointer (SerialPortPtr) closes it: the reader is told to stop,
// the transmit queue is waited for until empty (TIOCOUTQ, 100 ms steps, at most 5 s), a pause of
// 600 ms follows, DTR and RTS are lowered, the reader's end is waited for, TIOCEXCL is cleared (so
// that the next open of the same tty is not refused while another descriptor keeps it alive) and
// the device is closed. A lost port skips the waits. A port is never reopened: open makes a new one.
//
// Threads. Writes, settings and reads come from one thread at a time (the modem thread in this
// program); the port may be dropped on another thread once nothing else uses it.
//
// Results. setLine answers with SerialResult, the serial layer's causes; readTimed with a TimedRead;
// the other operations with bool (done or not) or std::optional (a byte, or none), and open with a
// null pointer and an errno value. Every wait on the device is bounded except readByte's, which the
// program calls only once dataAvailable has said that a byte is there.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <thread>

#include "modem/byte_ring.h"
#include "platform/device_name.h"  // devicePathFor
#include "platform/fdio.h"
#include "platform/stop_poll.h"
#include "platform/wake_signal.h"
#include "state/serial_port_ptr.h"

namespace rv {

inline constexpr int kPollSleepMs = 50;          // the reader's pause when a read finds nothing
inline constexpr int kMaxDeviceRead = 2043;
inline constexpr int kCloseDrainLimitMs = 5000;  // transmit queue wait when the port closes
inline constexpr int kCloseSettleMs = 600;
inline constexpr int kDrainSilenceMs = 500;      // drain ends after this much silence
inline constexpr int kDrainLimitMs = 10000;      // ... or gives up after this long
inline constexpr int kWriteLimitMs = 2000;       // a write waits this long for room at most

// Why a serial operation did not do all it was asked.
enum class SerialResult {
    Ok,
    BitRateRefused,  // termios has no constant for the rate, or the device refused it (or its
                     // settings could not be read)
    FormatRefused,   // data bits other than 5..8, or the device refused the character format
};

// What a timed read stored, and whether its time ran out before the buffer was full.
struct TimedRead {
    std::size_t count = 0;
    bool timedOut = false;
};

class SerialPort {
public:
    // Opens the device exclusively, raises DTR and RTS and starts the reader thread. Null on failure
    // (no name, missing, held by another program, no reader thread); nothing is left open then, and
    // `error`, when given, tells why as an errno value: ENOENT for no name or no such device, EACCES,
    // EBUSY when another program holds the device, ENOTTY for a file that is no terminal, or whatever
    // else the system said. Dropping the pointer closes the port.
    static SerialPortPtr open(std::string_view portName, int* error = nullptr);

    // Stops the reader, sends pending output (at most 5 s), pauses 600 ms, lowers DTR and RTS and
    // closes the device; a lost port skips the waits.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    SerialResult setLine(int32_t baud, int32_t parityLetter, int32_t dataBits, int32_t stopBits);

    // Writes the text, without terminator; empty text writes nothing. The outcome is not reported: a
    // failure that shows the device gone marks the port lost, and a lost port is not written to.
    void write(std::string_view text);

    // True when the ring holds an unread byte.
    bool dataAvailable() const;
    // The next byte of the ring. Waits while the ring is empty; none when the ring is empty and the
    // port is lost (no byte can come any more).
    std::optional<uint8_t> readByte();
    // The next byte, or none when `timeoutMs` passed without one.
    std::optional<uint8_t> readByteTimed(int timeoutMs);
    // Stores bytes until `buffer` is full or `timeoutMs` has passed (the limit covers the whole
    // read); not terminated.
    TimedRead readTimed(std::span<char> buffer, int timeoutMs);
    // Discards input until 500 ms pass without a byte: true. False when the line did not fall silent
    // within 10 s (gave up).
    bool drain();
    // Waits up to `seconds` for `expected` to arrive (bit 7 of each byte cleared; "^x" stands for x
    // AND 0x3F, so ^M^J is CR LF). True when it arrived or is empty, false when the time ran out.
    // The bytes taken are consumed.
    bool waitFor(std::string_view expected, int seconds);

    // True once the device has reported that it is gone (unplugged, simulator closed).
    bool lost() const;
    // From now on the reader also raises `wake` whenever it puts bytes in the ring or finds the
    // device gone (null: no longer). Called by the consuming thread; bytes that came before the call
    // are in the ring for its next look. `wake` must outlive the port or be replaced first.
    void wakeOnData(WakeSignal* wake);

private:
    explicit SerialPort(UniqueFd device) : device_(std::move(device)) {}

    void readerLoop();
    bool readerPass();
    void storeInRing(std::span<const unsigned char> bytes);
    void announce();
    void markLost();
    void markLostIfGone(int err);
    void waitForData(long long deadlineMs);

    UniqueFd device_;
    std::atomic<bool> lost_{false};
    ByteRing ring_;
    // Raised by the reader when it has put bytes in the ring or found the device gone: the port's
    // own reads (readByte, the timed reads, waitFor) wait on it.
    WakeSignal dataArrived_;
    // The consumer's own wake-up (wakeOnData), raised on the same occasions; null until set.
    std::atomic<WakeSignal*> consumerWake_{nullptr};
    std::array<unsigned char, 2048> chunk_{};  // one device read; reader thread only
    bool skippingLine_ = false;   // the rest of a dropped line is being skipped; reader thread only
    bool overflowNoted_ = false;  // this flood's note is written; reader thread only
    std::stop_source stopReader_;              // the close's stop request
    // The reader's wait; made before the reader starts, so the port's descriptors are all open by
    // the time open returns.
    std::optional<StopPoll> readerWait_;
    std::jthread reader_;
};

// Sleeps until more than `milliseconds` have passed.
void delayMs(int milliseconds);

}  // namespace rv
