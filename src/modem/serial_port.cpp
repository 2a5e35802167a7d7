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

namespace rv {

class SerialPort {
public:
    UniqueFd device;
    std::atomic<bool> isOpen{false};
    std::atomic<bool> lost{false};
    ByteRing ring;
    std::array<unsigned char, 2048> chunk{};  // one device read; reader thread only
    std::stop_source stopReader;              // serialClose's stop request
    // The reader's wait; made before the reader starts, so the port's descriptors are all open by
    // the time serialOpen returns.
    std::optional<StopPoll> readerWait;
    std::jthread reader;
};

namespace {

constexpr int kQueueStepMs = 100;
constexpr int kTimedReadStepMs = 1;
constexpr int kReaderNiceness = -15;
constexpr std::size_t kMaxExpected = 100;

bool meansDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

void markLostIfGone(SerialPort& port, int err) {
    if (meansDeviceGone(err)) port.lost.store(true, std::memory_order_release);
}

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

// One pass of the reader: moves what waits in the device into the ring.
void readerPass(SerialPort& port) {
    const int fd = port.device.get();
    pollfd p{fd, POLLIN, 0};
    if (retryEintr([&] { return ::poll(&p, 1, 0); }) < 0) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        port.lost.store(true, std::memory_order_release);
        return;
    }
    int queued = 0;
    if (::ioctl(fd, TIOCINQ, &queued) < 0) {
        markLostIfGone(port, errno);
        return;
    }
    // Readable with nothing queued happens only at end of file, which the read below shows.
    int want = std::min(queued > 0 ? queued : ((p.revents & POLLIN) ? 1 : 0), kMaxDeviceRead);
    if (want == 0) return;
    ssize_t got = retryEintr([&] { return ::read(fd, port.chunk.data(), std::size_t(want)); });
    if (got == 0) {
        port.lost.store(true, std::memory_order_release);
        return;
    }
    if (got < 0) {
        markLostIfGone(port, errno);
        return;
    }
    for (ssize_t i = 0; i < got; ++i) port.ring.push(port.chunk[std::size_t(i)]);
}

void readerLoop(SerialPort* port) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReaderNiceness);  // best effort
    // Waiting in poll() rather than looking every 50 ms keeps an idle monitor from waking at all;
    // the pause after each pass still gathers a burst into few reads.
    StopPoll& waiter = *port->readerWait;
    for (;;) {
        const bool lost = port->lost.load(std::memory_order_acquire);
        // A lost device reports a hang-up at every poll: only the stop is worth waiting for then.
        if (waiter.wait(lost ? -1 : port->device.get(), POLLIN, -1) == StopPoll::Wake::Stopped) return;
        if (lost) continue;
        readerPass(*port);
        if (!waiter.sleep(kPollSleepMs)) return;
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
        pollSleep();
    }
}

int serialReadByteTimed(SerialPort* port, int timeoutMs, bool& timedOut) {
    if (!isOpenPort(port)) return -1;
    const long long start = monotonicMs();
    do {
        int byte = port->ring.pop();
        if (byte >= 0) {
            timedOut = false;
            return byte;
        }
        sleepMs(kTimedReadStepMs);
    } while (!hasElapsed(start, timeoutMs));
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
            pollSleep();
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
            pollSleep();
            continue;
        }
        window += static_cast<char>(byte & 0x7F);
        if (window.size() > want.size()) window.erase(0, 1);
        if (window == want) return 0;
    }
    return 1;
}

bool serialLost(SerialPort* port) { return port && port->lost.load(std::memory_order_acquire); }

void delayMs(int milliseconds) {
    const long long start = monotonicMs();
    while (!hasElapsed(start, milliseconds)) pollSleep();
}

void pollSleep() { sleepMs(kPollSleepMs); }

}  // namespace rv
