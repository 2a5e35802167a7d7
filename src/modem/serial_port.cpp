#include "modem/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include "log/log.h"
#include "modem/line_settings.h"
#include "platform/clock.h"
#include "platform/thread_name.h"

namespace rv {

namespace {

constexpr int kQueueStepMs = 100;
// readByte, which has no time limit, looks again at least this often.
constexpr int kReadByteSliceMs = 1000;
constexpr int kReaderNiceness = -15;
constexpr std::size_t kMaxExpected = 100;
constexpr std::string_view kOverflowNote =
    "The modem sent faster than its lines were read: whole lines were dropped\n";

bool endsLine(unsigned char byte) { return byte == '\r' || byte == '\n'; }

bool meansDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

bool hasElapsed(long long start, long long limitMs) { return monotonicMs() - start > limitMs; }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Raises or lowers DTR and RTS. The result is ignored: a pseudo-terminal has no such lines.
void setModemLines(int fd, bool raise) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    retryEintr([&] { return ::ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &lines); });
}

// Gives the device back: the exclusive flag first, so that a descriptor someone else keeps open on
// the same tty does not make our next open fail; the lock goes with the close.
void releaseDevice(UniqueFd& device) {
    if (!device.valid()) return;
    ::ioctl(device.get(), TIOCNXCL);
    device.reset();
}

// The expected text of waitFor: "^x" stands for x AND 0x3F; a trailing "^" ends the text.
std::string expectedText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < kMaxExpected; ++i) {
        if (text[i] != '^') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) break;
        out += static_cast<char>(text[i] & 0x3F);
    }
    return out;
}

// The owning pointer's deleter: the destructor closes the port.
void closePort(SerialPort* port) { delete port; }

}  // namespace

// Tells whoever waits for the port that there is something to look at: bytes in the ring, or the
// device gone. The fence pairs with the one in wakeOnData: either the consumer's first look after
// attaching its wake-up finds the bytes, or this finds the wake-up and raises it.
void SerialPort::announce() {
    dataArrived_.raise();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (WakeSignal* wake = consumerWake_.load(std::memory_order_seq_cst)) wake->raise();
}

void SerialPort::markLost() {
    lost_.store(true, std::memory_order_release);
    announce();
}

void SerialPort::markLostIfGone(int err) {
    if (meansDeviceGone(err)) markLost();
}

// Waits until the reader announces bytes (or the loss of the device), or until the monotonic
// millisecond `deadlineMs`. Bytes announced before the call end it at once.
void SerialPort::waitForData(long long deadlineMs) {
    dataArrived_.waitUntil(WakeSignal::Clock::time_point(std::chrono::milliseconds(deadlineMs)), {});
}

// One pass of the reader: moves what waits in the device into the ring and announces it. False
// when the device had nothing to give although poll said it had (nothing read, nothing lost).
bool SerialPort::readerPass() {
    const int fd = device_.get();
    pollfd p{fd, POLLIN, 0};
    if (retryEintr([&] { return ::poll(&p, 1, 0); }) < 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        markLost();
        return true;
    }
    int queued = 0;
    if (::ioctl(fd, TIOCINQ, &queued) < 0) {
        markLostIfGone(errno);
        return lost_.load(std::memory_order_acquire);
    }
    // Readable with nothing queued happens only at end of file, which the read below shows.
    int want = std::min(queued > 0 ? queued : ((p.revents & POLLIN) ? 1 : 0), kMaxDeviceRead);
    if (want == 0) return false;
    ssize_t got = retryEintr([&] { return ::read(fd, chunk_.data(), std::size_t(want)); });
    if (got == 0) {
        markLost();
        return true;
    }
    if (got < 0) {
        markLostIfGone(errno);
        return lost_.load(std::memory_order_acquire);
    }
    storeInRing(std::span(chunk_.data(), std::size_t(got)));
    announce();
    return true;
}

// Moves one read into the ring a line at a time: a line (up to and with its carriage return or line
// feed) is published once it is whole. When the ring fills while a line arrives, that
// line is taken back and the rest of it skipped, so the consumer never sees the start of one line
// joined to another; the first such loss after the ring had room is noted once in errlog.txt. A line
// not yet ended is handed on at the end of the read while the ring is less than half full (a prompt
// or a slow modem is not held back); in a flood it waits for its end.
void SerialPort::storeInRing(std::span<const unsigned char> bytes) {
    for (unsigned char byte : bytes) {
        if (skippingLine_) {
            skippingLine_ = !endsLine(byte);
            continue;
        }
        if (!ring_.stage(byte)) {
            ring_.unstage();
            skippingLine_ = !endsLine(byte);
            if (!overflowNoted_) appendToErrorLog(kOverflowNote);
            overflowNoted_ = true;
            continue;
        }
        if (endsLine(byte)) ring_.publish();
    }
    if (ring_.filled() < ByteRing::kSize / 2) {
        ring_.publish();
        overflowNoted_ = false;
    }
}

void SerialPort::readerLoop() {
    nameThisThread("rv-serial");
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReaderNiceness);  // best effort
    // The reader sleeps in poll() until the device has bytes, so an idle line costs no wake-ups, and
    // hands what it read on at once: the consumer's wake-up is raised with every read.
    StopPoll& waiter = *readerWait_;
    for (;;) {
        const bool isLost = lost_.load(std::memory_order_acquire);
        // A lost device reports a hang-up at every poll: only the stop is worth waiting for then.
        if (waiter.wait(isLost ? -1 : device_.get(), POLLIN, -1) == StopPoll::Wake::Stopped) return;
        if (isLost) continue;
        // A device that keeps saying "readable" with nothing to read must not make the reader spin.
        if (!readerPass() && !waiter.sleep(kPollSleepMs)) return;
    }
}

SerialPort::~SerialPort() {
    // A port whose reader never started was never handed out: open has released its device.
    if (!device_.valid()) return;
    stopReader_.request_stop();
    const int fd = device_.get();
    if (!lost_.load(std::memory_order_acquire)) {
        const long long start = monotonicMs();
        for (;;) {
            int pending = 0;
            if (::ioctl(fd, TIOCOUTQ, &pending) < 0) {
                markLostIfGone(errno);
                pending = 0;  // a failed request reads as an empty queue
            }
            if (pending == 0 || hasElapsed(start, kCloseDrainLimitMs)) break;
            sleepMs(kQueueStepMs);
        }
        if (!lost_.load(std::memory_order_acquire)) sleepMs(kCloseSettleMs);
    }
    setModemLines(fd, false);
    if (reader_.joinable()) reader_.join();
    releaseDevice(device_);
}

SerialPortPtr SerialPort::open(std::string_view portName, int* error) {
    // Why the open failed, for a caller that asked; the result is always null.
    auto fail = [error](int why) -> SerialPortPtr {
        if (error) *error = why;
        return nullptr;
    };
    const std::string path = devicePathFor(portName);
    if (path.empty()) return fail(ENOENT);

    UniqueFd device(retryEintr(
        [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!device.valid()) return fail(errno);
    // A lock that another descriptor holds: someone else's port.
    if (retryEintr([&] { return ::flock(device.get(), LOCK_EX | LOCK_NB); }) < 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // After a refused TIOCEXCL the flag was not set, so a plain close is right.
    if (::ioctl(device.get(), TIOCEXCL) < 0) return fail(errno);

    termios tio{};
    if (::tcgetattr(device.get(), &tio) < 0) {
        const int why = errno;
        releaseDevice(device);
        return fail(why);
    }
    makeRawLine(tio);
    if (::tcsetattr(device.get(), TCSANOW, &tio) < 0) {
        const int why = errno;
        releaseDevice(device);
        return fail(why);
    }

    std::unique_ptr<SerialPort> port(new SerialPort(std::move(device)));
    try {
        port->readerWait_.emplace(port->stopReader_.get_token());
        port->reader_ = std::jthread(&SerialPort::readerLoop, port.get());
    } catch (const std::system_error&) {
        releaseDevice(port->device_);
        return fail(EAGAIN);
    }
    setModemLines(port->device_.get(), true);
    return SerialPortPtr(port.release(), SerialPortCloser{closePort});
}

SerialResult SerialPort::setLine(int32_t baud, int32_t parityLetter, int32_t dataBits,
                                 int32_t stopBits) {
    const int fd = device_.get();
    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) {
        markLostIfGone(errno);
        return SerialResult::BitRateRefused;
    }
    const std::optional<speed_t> speed = speedConstantFor(baud);
    if (!speed) return SerialResult::BitRateRefused;
    makeRawLine(tio);
    cfsetspeed(&tio, *speed);
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
        markLostIfGone(errno);
        return SerialResult::BitRateRefused;
    }
    if (!applyCharacterFormat(tio, parityLetter, dataBits, stopBits)) return SerialResult::FormatRefused;
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
        markLostIfGone(errno);
        return SerialResult::FormatRefused;
    }
    return SerialResult::Ok;
}

void SerialPort::write(std::string_view text) {
    if (text.empty() || lost_.load(std::memory_order_acquire)) return;
    if (writeAll(device_.get(), text, kWriteLimitMs) == WriteResult::Failed) markLostIfGone(errno);
}

bool SerialPort::dataAvailable() const { return !ring_.empty(); }

std::optional<uint8_t> SerialPort::readByte() {
    for (;;) {
        if (int byte = ring_.pop(); byte >= 0) return static_cast<uint8_t>(byte);
        if (lost_.load(std::memory_order_acquire)) {
            // A last byte may have landed before the loss was seen.
            if (int byte = ring_.pop(); byte >= 0) return static_cast<uint8_t>(byte);
            return std::nullopt;
        }
        waitForData(monotonicMs() + kReadByteSliceMs);
    }
}

std::optional<uint8_t> SerialPort::readByteTimed(int timeoutMs) {
    const long long start = monotonicMs();
    for (;;) {
        if (int byte = ring_.pop(); byte >= 0) return static_cast<uint8_t>(byte);
        if (hasElapsed(start, timeoutMs)) return std::nullopt;
        waitForData(start + timeoutMs + 1);
    }
}

TimedRead SerialPort::readTimed(std::span<char> buffer, int timeoutMs) {
    TimedRead result;
    if (buffer.empty()) return result;
    const long long start = monotonicMs();
    while (!hasElapsed(start, timeoutMs)) {
        int byte = ring_.pop();
        if (byte < 0) {
            waitForData(start + timeoutMs + 1);
            continue;
        }
        buffer[result.count++] = static_cast<char>(byte);
        if (result.count == buffer.size()) return result;
    }
    result.timedOut = true;
    return result;
}

bool SerialPort::drain() {
    const long long start = monotonicMs();
    for (;;) {
        if (!readByteTimed(kDrainSilenceMs)) return true;
        if (hasElapsed(start, kDrainLimitMs)) return false;
    }
}

bool SerialPort::waitFor(std::string_view expected, int seconds) {
    const std::string want = expectedText(expected);
    if (want.empty()) return true;
    const long long limitMs = static_cast<long long>(seconds) * 1000;
    const long long start = monotonicMs();
    std::string window;
    while (!hasElapsed(start, limitMs)) {
        int byte = ring_.pop();
        if (byte < 0) {
            waitForData(start + limitMs + 1);
            continue;
        }
        window += static_cast<char>(byte & 0x7F);
        if (window.size() > want.size()) window.erase(0, 1);
        if (window == want) return true;
    }
    return false;
}

bool SerialPort::lost() const { return lost_.load(std::memory_order_acquire); }

void SerialPort::wakeOnData(WakeSignal* wake) {
    consumerWake_.store(wake, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void delayMs(int milliseconds) {
    const long long start = monotonicMs();
    while (!hasElapsed(start, milliseconds))
        sleepMs(static_cast<int>(start + milliseconds + 1 - monotonicMs()));
}

}  // namespace rv
