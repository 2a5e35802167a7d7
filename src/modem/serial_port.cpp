#include "modem/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <chrono>
#include <stop_token>
#include <system_error>
#include <thread>

#include "modem/byte_ring.h"
#include "platform/fdio.h"
#include "modem/line_settings.h"
#include "platform/clock.h"
#include "platform/stop_poll.h"
#include "platform/thread_name.h"
#include "platform/wake_signal.h"

namespace rv {

class SerialPort {
public:
    UniqueFd device;
    std::atomic<bool> isOpen{false};
    std::atomic<bool> lost{false};
    ByteRing ring;
    // Raised by the reader when it has put bytes in the ring or found the device gone: the port's
    // own reads (serialReadByte, the timed reads, serialWaitFor) wait on it.
    WakeSignal dataArrived;
    // The consumer's own wake-up (serialWakeOnData), raised on the same occasions; null until set.
    std::atomic<WakeSignal*> consumerWake{nullptr};
    std::array<unsigned char, 2048> chunk{};  // one device read; reader thread only
    std::stop_source stopReader;              // serialClose's stop request
    // The reader's wait; made before the reader starts, so the port's descriptors are all open by
    // the time serialOpen returns.
    std::optional<StopPoll> readerWait;
    std::jthread reader;
};

namespace {

constexpr int kQueueStepMs = 100;
// serialReadByte, which has no time limit, looks again at least this often.
constexpr int kReadByteSliceMs = 1000;
constexpr int kReaderNiceness = -15;
constexpr std::size_t kMaxExpected = 100;

bool meansDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// Tells whoever waits for the port that there is something to look at: bytes in the ring, or the
// device gone. The fence pairs with the one in serialWakeOnData: either the consumer's first look
// after attaching its wake-up finds the bytes, or this finds the wake-up and raises it.
void announce(SerialPort& port) {
    port.dataArrived.raise();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (WakeSignal* wake = port.consumerWake.load(std::memory_order_seq_cst)) wake->raise();
}

void markLost(SerialPort& port) {
    port.lost.store(true, std::memory_order_release);
    announce(port);
}

void markLostIfGone(SerialPort& port, int err) {
    if (meansDeviceGone(err)) markLost(port);
}

bool hasElapsed(long long start, long long limitMs) { return monotonicMs() - start > limitMs; }

// Waits until the reader announces bytes (or the loss of the device), or until the monotonic
// millisecond `deadlineMs`. Bytes announced before the call end it at once.
void waitForData(SerialPort& port, long long deadlineMs) {
    port.dataArrived.waitUntil(WakeSignal::Clock::time_point(std::chrono::milliseconds(deadlineMs)), {});
}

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

// One pass of the reader: moves what waits in the device into the ring and announces it. False
// when the device had nothing to give although poll said it had (nothing read, nothing lost).
bool readerPass(SerialPort& port) {
    const int fd = port.device.get();
    pollfd p{fd, POLLIN, 0};
    if (retryEintr([&] { return ::poll(&p, 1, 0); }) < 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        markLost(port);
        return true;
    }
    int queued = 0;
    if (::ioctl(fd, TIOCINQ, &queued) < 0) {
        markLostIfGone(port, errno);
        return port.lost.load(std::memory_order_acquire);
    }
    // Readable with nothing queued happens only at end of file, which the read below shows.
    int want = std::min(queued > 0 ? queued : ((p.revents & POLLIN) ? 1 : 0), kMaxDeviceRead);
    if (want == 0) return false;
    ssize_t got = retryEintr([&] { return ::read(fd, port.chunk.data(), std::size_t(want)); });
    if (got == 0) {
        markLost(port);
        return true;
    }
    if (got < 0) {
        markLostIfGone(port, errno);
        return port.lost.load(std::memory_order_acquire);
    }
    for (ssize_t i = 0; i < got; ++i) port.ring.push(port.chunk[std::size_t(i)]);
    announce(port);
    return true;
}

void readerLoop(SerialPort* port) {
    nameThisThread("rv-serial");
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReaderNiceness);  // best effort
    // The reader sleeps in poll() until the device has bytes, so an idle line costs no wake-ups, and
    // hands what it read on at once: the consumer's wake-up is raised with every read.
    StopPoll& waiter = *port->readerWait;
    for (;;) {
        const bool lost = port->lost.load(std::memory_order_acquire);
        // A lost device reports a hang-up at every poll: only the stop is worth waiting for then.
        if (waiter.wait(lost ? -1 : port->device.get(), POLLIN, -1) == StopPoll::Wake::Stopped) return;
        if (lost) continue;
        // A device that keeps saying "readable" with nothing to read must not make the reader spin.
        if (!readerPass(*port) && !waiter.sleep(kPollSleepMs)) return;
    }
}

// The expected text of serialWaitFor: "^x" stands for x AND 0x3F; a trailing "^" ends the text.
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

bool isOpenPort(SerialPort* port) { return port && port->isOpen.load(std::memory_order_acquire); }

}  // namespace

// The port's closing, as the owning pointer's deleter: what serialClose describes, then the port
// object goes.
void closeAndFree(SerialPort* port) {
    port->stopReader.request_stop();
    const int fd = port->device.get();
    if (!port->lost.load(std::memory_order_acquire)) {
        const long long start = monotonicMs();
        for (;;) {
            int pending = 0;
            if (::ioctl(fd, TIOCOUTQ, &pending) < 0) {
                markLostIfGone(*port, errno);
                pending = 0;  // a failed request reads as an empty queue
            }
            if (pending == 0 || hasElapsed(start, kCloseDrainLimitMs)) break;
            sleepMs(kQueueStepMs);
        }
        if (!port->lost.load(std::memory_order_acquire)) sleepMs(kCloseSettleMs);
    }
    setModemLines(fd, false);
    port->isOpen.store(false, std::memory_order_release);
    if (port->reader.joinable()) port->reader.join();
    releaseDevice(port->device);
    delete port;
}

SerialPortPtr serialOpen(std::string_view portName, int* error) {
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

    auto port = std::make_unique<SerialPort>();
    port->device = std::move(device);
    try {
        port->readerWait.emplace(port->stopReader.get_token());
        port->reader = std::jthread(readerLoop, port.get());
    } catch (const std::system_error&) {
        releaseDevice(port->device);
        return fail(EAGAIN);
    }
    port->isOpen.store(true, std::memory_order_release);
    setModemLines(port->device.get(), true);
    return SerialPortPtr(port.release(), SerialPortCloser{closeAndFree});
}

int serialClose(SerialPortPtr port) {
    if (!port) return 1;
    port.reset();
    return 0;
}

int serialSetLine(SerialPort* port, int32_t baud, int32_t parityLetter, int32_t dataBits,
                  int32_t stopBits) {
    if (!port) return 1;
    const int fd = port->device.get();
    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) {
        markLostIfGone(*port, errno);
        return 1;
    }
    const std::optional<speed_t> speed = speedConstantFor(baud);
    if (!speed) return 1;
    makeRawLine(tio);
    cfsetspeed(&tio, *speed);
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
        markLostIfGone(*port, errno);
        return 1;
    }
    if (!applyCharacterFormat(tio, parityLetter, dataBits, stopBits)) return 2;
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
        markLostIfGone(*port, errno);
        return 2;
    }
    return 0;
}

int serialWrite(SerialPort* port, std::string_view text) {
    if (!port || text.empty()) return 1;
    if (port->lost.load(std::memory_order_acquire)) return 0;
    if (writeAll(port->device.get(), text, kWriteLimitMs) == WriteResult::failed)
        markLostIfGone(*port, errno);
    return 0;
}

bool serialDataAvailable(SerialPort* port) { return port && !port->ring.empty(); }

int serialReadByte(SerialPort* port) {
    if (!port) return -1;
    for (;;) {
        int byte = port->ring.pop();
        if (byte >= 0) return byte;
        if (port->lost.load(std::memory_order_acquire)) {
            byte = port->ring.pop();  // a last byte may have landed before the loss was seen
            return byte;
        }
        waitForData(*port, monotonicMs() + kReadByteSliceMs);
    }
}

int serialReadByteTimed(SerialPort* port, int timeoutMs, bool& timedOut) {
    if (!isOpenPort(port)) return -1;
    const long long start = monotonicMs();
    for (;;) {
        int byte = port->ring.pop();
        if (byte >= 0) {
            timedOut = false;
            return byte;
        }
        if (hasElapsed(start, timeoutMs)) break;
        waitForData(*port, start + timeoutMs + 1);
    }
    timedOut = true;
    return 0;
}

int serialReadTimed(SerialPort* port, char* buffer, int max, int timeoutMs, bool& timedOut) {
    if (!isOpenPort(port)) return -1;
    int count = 0;
    if (max < 1) {
        timedOut = false;
        return 0;
    }
    const long long start = monotonicMs();
    while (!hasElapsed(start, timeoutMs)) {
        int byte = port->ring.pop();
        if (byte < 0) {
            waitForData(*port, start + timeoutMs + 1);
            continue;
        }
        buffer[count++] = static_cast<char>(byte);
        if (count == max) {
            timedOut = false;
            return count;
        }
    }
    timedOut = true;
    return count;
}

int serialDrain(SerialPort* port) {
    if (!isOpenPort(port)) return 1;
    const long long start = monotonicMs();
    for (;;) {
        bool timedOut = false;
        serialReadByteTimed(port, kDrainSilenceMs, timedOut);
        if (timedOut) return 0;
        if (hasElapsed(start, kDrainLimitMs)) return 1;
    }
}

int serialWaitFor(SerialPort* port, std::string_view expected, int seconds) {
    if (!port) return 1;
    const std::string want = expectedText(expected);
    if (want.empty()) return 0;
    const long long limitMs = static_cast<long long>(seconds) * 1000;
    const long long start = monotonicMs();
    std::string window;
    while (!hasElapsed(start, limitMs)) {
        int byte = port->ring.pop();
        if (byte < 0) {
            waitForData(*port, start + limitMs + 1);
            continue;
        }
        window += static_cast<char>(byte & 0x7F);
        if (window.size() > want.size()) window.erase(0, 1);
        if (window == want) return 0;
    }
    return 1;
}

bool serialLost(SerialPort* port) { return port && port->lost.load(std::memory_order_acquire); }

void serialWakeOnData(SerialPort* port, WakeSignal* wake) {
    if (!port) return;
    port->consumerWake.store(wake, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void delayMs(int milliseconds) {
    const long long start = monotonicMs();
    while (!hasElapsed(start, milliseconds)) sleepMs(static_cast<int>(start + milliseconds + 1 - monotonicMs()));
}

void pollSleep() { sleepMs(kPollSleepMs); }

}  // namespace rv
