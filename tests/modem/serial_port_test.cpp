#include "modem/serial_port.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modem/byte_ring.h"
#include "modem/line_settings.h"
#include "modemsim.h"
#include "platform/clock.h"
#include "platform/wake_signal.h"
#include "test_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

using test::eventually;

int openDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// --- The receive ring ---------------------------------------------------------------------------

TEST(ByteRing, FullRingKeepsTheFirstBytesAndTakesOneMoreAfterAConsume) {
    ByteRing ring;
    auto byteNo = [](int i) { return static_cast<unsigned char>(i % 251); };
    int stored = 0;
    for (int i = 0; i < 20000; ++i) stored += ring.push(byteNo(i)) ? 1 : 0;
    EXPECT_EQ(stored, 15999);

    EXPECT_EQ(ring.pop(), byteNo(0));
    EXPECT_TRUE(ring.push(0xAB));   // room for exactly one again
    EXPECT_FALSE(ring.push(0xCD));  // and full once more

    for (int i = 1; i < 15999; ++i) ASSERT_EQ(ring.pop(), byteNo(i)) << "byte " << i;
    EXPECT_EQ(ring.pop(), 0xAB);
    EXPECT_EQ(ring.pop(), -1);
    EXPECT_TRUE(ring.empty());
}

// --- Names and line settings --------------------------------------------------------------------

TEST(DevicePathFor, MapsPortNames) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com12", "/dev/ttyS11"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
        {"COM", "/dev/COM"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-Modem-if00", "/dev/serial/by-id/usb-Modem-if00"},
        {"run/modem", "run/modem"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(devicePathFor(c.name), c.path) << "name " << c.name;
}

constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

TEST(LineSettings, ParityDataAndStopBitsBecomeTermiosFlags) {
    struct Case {
        const char* what;
        int parity;
        int dataBits;
        int stopBits;
        tcflag_t expected;
    } cases[] = {
        {"none", 'N', 8, 0, CS8},
        {"odd", 'O', 8, 0, CS8 | PARENB | PARODD},
        {"even", 'E', 7, 0, CS7 | PARENB},
        {"mark", 'M', 7, 0, CS7 | PARENB | CMSPAR | PARODD},
        {"space", 'S', 7, 0, CS7 | PARENB | CMSPAR},
        {"lower-case letter is none", 'e', 8, 0, CS8},
        {"no letter is none", 0, 8, 0, CS8},
        {"two stop bits", 'N', 8, 1, CS8 | CSTOPB},
        {"one and a half is two", 'N', 8, 2, CS8 | CSTOPB},
        {"unknown stop setting is one", 'N', 8, 7, CS8},
        {"five data bits", 'N', 5, 0, CS5},
        {"six data bits", 'N', 6, 0, CS6},
    };
    for (const Case& c : cases) {
        termios tio{};
        tio.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD;  // everything to be replaced
        ASSERT_TRUE(applyCharacterFormat(tio, c.parity, c.dataBits, c.stopBits)) << c.what;
        EXPECT_EQ(tio.c_cflag & kFormatBits, c.expected) << c.what;
        EXPECT_TRUE(tio.c_cflag & CREAD) << c.what << ": other bits stay";
    }
}

TEST(LineSettings, RefusesDataBitsOutsideFiveToEightAndRatesWithoutConstant) {
    for (int bits : {0, 4, 9}) {
        termios tio{};
        tio.c_cflag = CS7 | PARENB;
        EXPECT_FALSE(applyCharacterFormat(tio, 'N', bits, 0)) << bits;
        EXPECT_EQ(tio.c_cflag, tcflag_t(CS7 | PARENB)) << bits << ": unchanged";
    }
    EXPECT_EQ(speedConstantFor(9600), B9600);
    EXPECT_EQ(speedConstantFor(115200), B115200);
    EXPECT_EQ(speedConstantFor(4000000), B4000000);
    EXPECT_EQ(speedConstantFor(0), std::nullopt);
    EXPECT_EQ(speedConstantFor(12345), std::nullopt);
    EXPECT_EQ(speedConstantFor(-9600), std::nullopt);
}

// --- A port on the simulated modem --------------------------------------------------------------

class SerialPortOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.emplace(dir_ / "modem", sim::Profile{sim::Accepts::cid, false, true});
        ASSERT_TRUE(sim_->start());
        port_ = SerialPort::open(link());
        ASSERT_NE(port_, nullptr);
    }
    void TearDown() override {
        port_.reset();
        sim_.reset();
    }
    std::string link() const { return (dir_ / "modem").string(); }

    // Everything the port receives within `ms`.
    std::string readFor(int ms) {
        char buf[1000];
        return std::string(buf, port_->readTimed(buf, ms).count);
    }

    test::TempDir dir_;
    std::optional<sim::ModemSim> sim_;
    SerialPortPtr port_ = nullptr;
};

TEST_F(SerialPortOnSim, SetLineReachesTheDeviceAndARefusedRateChangesNothingElse) {
    // A pseudo-terminal always reports CS8 without PARENB, whatever it is told; the stop-bit,
    // odd and sticky-parity bits and the speed it keeps.
    constexpr tcflag_t kKept = CSTOPB | PARODD | CMSPAR;
    EXPECT_EQ(port_->setLine(9600, 'M', 7, 2), SerialResult::Ok);
    termios tio = sim_->lineSettings();
    EXPECT_EQ(tio.c_cflag & kKept, kKept);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw mode";

    EXPECT_EQ(port_->setLine(12345, 'N', 8, 0), SerialResult::BitRateRefused);
    tio = sim_->lineSettings();
    EXPECT_EQ(tio.c_cflag & kKept, kKept) << "the character format was not sent";
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));

    EXPECT_EQ(port_->setLine(19200, 'N', 9, 0), SerialResult::FormatRefused);
    tio = sim_->lineSettings();
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200)) << "the rate went through";
    EXPECT_EQ(tio.c_cflag & kKept, kKept);

    EXPECT_EQ(port_->setLine(19200, 'E', 8, 0), SerialResult::Ok);
    tio = sim_->lineSettings();
    EXPECT_EQ(tio.c_cflag & kKept, 0u);
}

TEST_F(SerialPortOnSim, WaitForMatchesTheExpectedTextAndConsumesUpToIt) {
    struct Case {
        const char* what;
        std::string sent;
        const char* expected;
        bool arrived;
        std::string left;  // what a later read still finds
    } cases[] = {
        {"reply on its own line", "\r\nOK\r\n", "OK", true, "\r\n"},
        {"inside other text", "xxOKyy", "OK", true, "yy"},
        {"0xCF counts as O", "\xCFK!", "OK", true, "!"},
        {"letter case counts", "ok\r\n", "OK", false, ""},
        {"^M^J is CR LF", "a\r\nb", "^M^J", true, "b"},
        {"LF CR is not CR LF", "\n\r", "^M^J", false, ""},
        {"a trailing ^ ends the text", "OK.", "OK^", true, "."},
        {"empty text at once", "rest", "", true, "rest"},
    };
    for (const Case& c : cases) {
        sim_->send(c.sent);
        ASSERT_TRUE(eventually([&] { return sim_->idle(); })) << c.what;
        EXPECT_EQ(port_->waitFor(c.expected, 1), c.arrived) << c.what;
        EXPECT_EQ(readFor(300), c.left) << c.what;
    }
}

TEST_F(SerialPortOnSim, TimedReadReturnsAtItsMaximumElseWhenTimeRunsOut) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += static_cast<char>('A' + i % 26);
    sim_->send(sixty);

    char buf[64];
    TimedRead read = port_->readTimed({buf, 40}, 800);
    ASSERT_EQ(read.count, 40u);
    EXPECT_FALSE(read.timedOut);
    EXPECT_EQ(std::string(buf, 40), sixty.substr(0, 40));

    read = port_->readTimed({buf, 40}, 800);
    ASSERT_EQ(read.count, 20u);
    EXPECT_TRUE(read.timedOut);
    EXPECT_EQ(std::string(buf, 20), sixty.substr(40));

    EXPECT_EQ(port_->readByteTimed(100), std::nullopt);
}

// A flood twice the ring's size while nobody reads: what is read afterwards is whole lines in the
// order sent, some of them missing, never pieces of two joined; errlog.txt has one note for the
// flood, and a line sent once the ring has room again arrives whole.
TEST_F(SerialPortOnSim, AFloodBeyondTheRingDropsWholeLinesWithOneNote) {
    constexpr int kLines = 2000;  // 17 bytes each, so that the ring fills in the middle of a line
    std::string flood;
    char line[32];
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(line, sizeof line, "NMBR = %08d\r\n", i);
        flood += line;
    }
    sim_->send(flood);
    ASSERT_TRUE(eventually([&] { return sim_->idle(); }, 10s));
    std::this_thread::sleep_for(300ms);  // the reader has taken what the pty held

    std::string received;
    for (std::string more = readFor(200); !more.empty(); more = readFor(200)) received += more;
    sim_->send("NMBR = 5550142\r\n");
    received += readFor(500);

    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = received.find('\r', at)) != std::string::npos; at = end + 1) {
        std::string text = received.substr(at, end - at);
        text.erase(0, text.find_first_not_of('\n'));  // line feeds are lines of their own
        lines.push_back(text);
    }
    ASSERT_GT(lines.size(), 100u);
    EXPECT_LT(lines.size(), std::size_t(kLines)) << "the flood overflowed the ring";
    EXPECT_EQ(lines.back(), "NMBR = 5550142");
    int previous = -1;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        int number = -1;
        char rest = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "NMBR = %8d%c", &number, &rest), 1)
            << "line " << i << ": " << lines[i];
        ASSERT_EQ(lines[i].size(), 15u) << lines[i];
        EXPECT_GT(number, previous) << "line " << i;
        previous = number;
    }
    const std::string errlog = test::readFile(dir_ / "errlog.txt");
    EXPECT_EQ(errlog.find("whole lines were dropped"), errlog.rfind("whole lines were dropped"));
    EXPECT_NE(errlog.find("The modem sent faster than its lines were read: whole lines were dropped\n"),
              std::string::npos) << errlog;
}

TEST_F(SerialPortOnSim, WritesArriveWholeAndDrainDiscardsUntilSilence) {
    port_->write("AT #CID=1\r");
    port_->write("");
    ASSERT_TRUE(sim_->waitForReceived("AT #CID=1\r", 2000));
    EXPECT_EQ(sim_->received(), "AT #CID=1\r") << "the empty write sent nothing";

    sim_->send("\r\nnoise\r\n");
    sim::ScriptStep later{200, "more noise"};
    sim_->play({later});
    EXPECT_TRUE(port_->drain());
    EXPECT_TRUE(sim_->idle()) << "the drain lasted past the last byte";
    EXPECT_FALSE(port_->dataAvailable());
}

// A modem that never pauses for half a second must not hold the initialisation: the drain gives up.
TEST_F(SerialPortOnSim, DrainGivesUpOnALineThatNeverFallsSilent) {
    const std::vector<sim::ScriptStep> noise(60, sim::ScriptStep{200, "x"});  // 12 s, 200 ms apart
    sim_->play(noise);
    const long long start = monotonicMs();
    EXPECT_FALSE(port_->drain());
    EXPECT_GE(monotonicMs() - start, kDrainLimitMs);
    EXPECT_FALSE(sim_->idle()) << "the drain ended while the noise went on";
}

TEST_F(SerialPortOnSim, ASecondOpenFailsAndLeavesNothingOpen) {
    const int before = openDescriptorCount();
    EXPECT_EQ(SerialPort::open(link()), nullptr);
    EXPECT_EQ(openDescriptorCount(), before);

    port_.reset();
    port_ = SerialPort::open(link());
    EXPECT_NE(port_, nullptr) << "the device is free again after the close";
}

TEST_F(SerialPortOnSim, AVanishedDeviceMarksThePortLost) {
    sim_->send("last");
    ASSERT_TRUE(eventually([&] { return port_->dataAvailable(); }));
    EXPECT_FALSE(port_->lost());

    sim_->vanish();
    ASSERT_TRUE(eventually([&] { return port_->lost(); }));
    port_->write("AT\r");  // not tried: the device is gone
    EXPECT_EQ(readFor(100), "last") << "bytes received before the loss stay readable";
    EXPECT_EQ(port_->readByte(), std::nullopt) << "nothing can come any more";
    port_.reset();

    EXPECT_EQ(SerialPort::open(link()), nullptr) << "the device is gone";
    ASSERT_TRUE(sim_->reappear());
    port_ = SerialPort::open(link());
    ASSERT_NE(port_, nullptr);
    sim_->send("back");
    EXPECT_EQ(readFor(500), "back");
}

// The consumer sleeps until the reader has something for it: every arrival and the loss of the
// device raise the wake-up it gave the port.
TEST_F(SerialPortOnSim, TheConsumersWakeUpIsRaisedByArrivingBytesAndByTheLoss) {
    WakeSignal wake;
    port_->wakeOnData(&wake);
    auto raised = [&] { return wake.waitUntil(WakeSignal::Clock::now() + 10s, {}) == WakeSignal::Wake::Raised; };

    sim_->send("RING\r\n");
    ASSERT_TRUE(raised());
    EXPECT_TRUE(port_->dataAvailable());
    ASSERT_TRUE(eventually([&] { return sim_->idle(); }));
    EXPECT_EQ(readFor(300), "RING\r\n");

    sim_->vanish();
    while (!port_->lost()) ASSERT_TRUE(raised()) << "the loss was not announced";

    port_->wakeOnData(nullptr);
}

TEST(SerialPort, OpensNothingWithoutADevice) {
    EXPECT_EQ(SerialPort::open(""), nullptr);
    EXPECT_EQ(SerialPort::open("/nonexistent/modem"), nullptr);
}

TEST(SerialPort, RefusesAFileThatIsNotATerminal) {
    test::TempDir dir;
    test::writeFile(dir / "plain", "not a tty");
    const int before = openDescriptorCount();
    EXPECT_EQ(SerialPort::open((dir / "plain").string()), nullptr);
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace rv
