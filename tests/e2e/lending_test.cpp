// Lending the port to programs that do not ask for it: the monitor against borrowers that lock
// nothing, that hold a UUCP lock, and ringvane-lend. The simulated modem runs as a program that does
// not hold its device open, so "another process has the device open" means the borrower. The
// monitor's reopen delay is shortened to 4 s through PortReopenDelay, and its UUCP locks go into a
// folder of the test (LockDir), not the system's.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "paging/seqpacket_peer.h"
#include "platform/fdio.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

constexpr int kReopenDelaySeconds = 4;

const std::string kSetup =
    "Port\t\t\t= \"./modem\"\n"
    "ModemInitString\t= \"AT\"\n"
    "LockDir\t\t= \"./lock\"\n"
    "PortReopenDelay\t= " + std::to_string(kReopenDelaySeconds) + "\n";

test::Reply ask(const ProgramSite& site, const std::string& request) {
    UniqueFd s = connectLocal(site.socket("RINGVANE").string());
    if (!s.valid() || !test::sendText(s.get(), request)) return test::kClosed;
    return test::receiveWithin(s.get(), test::kPatienceMs);
}

std::string hdbText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string ourProgramName() {
    std::string name = readFile("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// A site with the lock folder, the modem and the monitor, the modem set up once.
class Lending : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(site.work() / "lock");
        site.write("SETUP.INI", kSetup);
        site.write("NAME.INI", "");
        ASSERT_TRUE(modem.ready());
        device = modem.device();
        ASSERT_FALSE(device.empty());
        lockFile = site.work() / "lock" / ("LCK.." + device.parent_path().filename().string() + "_" +
                                          device.filename().string());
    }

    void startMonitor() {
        started = std::time(nullptr);
        monitor.emplace(site);
    }

    std::string errlog() const { return readFile(site.work() / "errlog.txt"); }
    // errlog.txt as expected: each of `lines` (each ending in a line end) behind the stamp that its
    // own line in the file has, when that stamp lies within the run. Each line is stamped when it is
    // written, so two lines may carry different minutes.
    std::string stamped(std::initializer_list<std::string> lines) const {
        const std::string text = errlog();
        const std::vector<std::string> stamps = stampsBetween("%m-%d-%y %H:%M  ", started, std::time(nullptr));
        std::string expected;
        std::size_t at = 0;
        for (const std::string& line : lines) {
            expected += stampOf(std::string_view(text).substr(std::min(at, text.size())), stamps) + line;
            const std::size_t end = text.find('\n', at);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return expected;
    }
    std::string busyLine(const std::string& who) const {
        return "Port ./modem is in use by " + who + ": Ringvane waits until it is free\n";
    }
    int inits() const { return occurrences(modem.received(), kInitBytes); }

    ProgramSite site;
    SimulatedModem modem{site};
    std::optional<Monitor> monitor;
    fs::path device;
    fs::path lockFile;
    std::time_t started = 0;
};

// A borrower that opens the device the ordinary way, with no lock at all (screen, a script), keeps
// it past the reopen delay and through an OPEN: the monitor neither opens it nor says a word into
// its session (no failure notice either), and
// says once in errlog.txt who has it. Once the borrower has let go, the monitor takes the device
// back. Opening it meanwhile would send AT and its commands to the borrower's modem, and the
// monitor's reader would take the modem's answers.
TEST_F(Lending, ABorrowerThatLocksNothingKeepsTheDeviceUntilItLetsGo) {
    startMonitor();
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor->output();
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(lockFile) == hdbText(monitor->process().pid()); }))
        << "the monitor holds the UUCP lock while it holds the port: " << readFile(lockFile);

    ASSERT_EQ(ask(site, "CLOSE ./modem"), test::message("OK"));
    EXPECT_FALSE(fs::exists(lockFile)) << "the lock goes with the port";

    UniqueFd borrower(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(borrower.valid());
    // An OPEN in the middle of the borrow (a second program's, or a stray one) waits as well.
    EXPECT_EQ(ask(site, "OPEN ./modem"), test::message("OK"));
    std::this_thread::sleep_for(std::chrono::seconds(2 * kReopenDelaySeconds + 1));
    // The borrower's own exchange with the modem is whole: its command went out, the reply is its.
    ASSERT_EQ(writeAll(borrower.get(), "ATI\r"), WriteResult::done);
    ASSERT_TRUE(modem.waitForReceived("ATI\r"));
    std::string reply;
    waitUntil(kPatience, [&] {
        char buf[64];
        pollfd p{borrower.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            ssize_t n = ::read(borrower.get(), buf, sizeof buf);
            if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
        }
        return reply.find("OK\r\n") != std::string::npos;
    });
    EXPECT_EQ(readable(reply), readable("\r\nOK\r\n"));
    EXPECT_EQ(readable(modem.received()), readable(std::string(kInitBytes) + "ATI\r"))
        << "nothing but the borrower's command reached the modem while it was lent";
    EXPECT_EQ(errlog(), stamped({busyLine(ourProgramName() + " (pid " + std::to_string(::getpid()) + ")")}))
        << "said once, however many attempts found the device in use";

    borrower.reset();
    ASSERT_TRUE(modem.waitForReceived(kInitBytes, 2)) << readable(modem.received());
    EXPECT_TRUE(waitUntil(kPatience, [&] { return readFile(lockFile) == hdbText(monitor->process().pid()); }));
}

// A UUCP lock of a running process (minicom, efax, pppd write one) keeps the monitor off, from the
// start on; once that lock is stale (its process gone) the monitor removes it and takes the port.
TEST_F(Lending, ALiveUucpLockKeepsTheMonitorOffAndAStaleOneDoesNot) {
    test::writeFile(lockFile, hdbText(::getpid()));
    startMonitor();
    std::this_thread::sleep_for(std::chrono::seconds(kReopenDelaySeconds + 2));
    EXPECT_EQ(inits(), 0) << readable(modem.received());
    EXPECT_EQ(readFile(lockFile), hdbText(::getpid())) << "another program's live lock stays";
    EXPECT_EQ(errlog(), stamped({busyLine(ourProgramName() + " (pid " + std::to_string(::getpid()) + ")")}));

    // The lock's program ends without removing it.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    test::writeFile(lockFile, hdbText(gone));

    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor->output();
    EXPECT_TRUE(waitUntil(kPatience, [&] { return readFile(lockFile) == hdbText(monitor->process().pid()); }));
    EXPECT_EQ(errlog(), stamped({busyLine(ourProgramName() + " (pid " + std::to_string(::getpid()) + ")"),
                                 "Removed the stale lock ./lock/" + lockFile.filename().string() + "\n"}));
}

// ringvane-lend guards the device from the release to the end of its command, even a command that
// runs past the reopen delay without touching the device itself, so that the monitor does not take
// the port back in the middle of the command.
TEST_F(Lending, RingvaneLendHoldsTheDeviceThroughItsCommand) {
    startMonitor();
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor->output();

    test::ChildSetup setup;
    setup.workDir = site.work();
    setup.environment = site.environment();
    setup.output = site.home() / "lend.out";
    const int commandSeconds = 2 * kReopenDelaySeconds + 2;
    test::ChildProcess lend(test::programPath("ringvane-lend"),
                            {"./modem", "--", "sleep", std::to_string(commandSeconds)}, setup);
    ASSERT_TRUE(lend.started());
    ASSERT_TRUE(waitUntil(kPatience, [&] { return !fs::exists(lockFile); })) << "released for the lend";

    std::this_thread::sleep_for(std::chrono::seconds(commandSeconds - 1));
    EXPECT_EQ(inits(), 1) << "taken back in the middle of the command: " << readable(modem.received());
    EXPECT_TRUE(lend.running());

    EXPECT_EQ(lend.waitForExit(kPatience), 0) << readFile(site.home() / "lend.out");
    ASSERT_TRUE(modem.waitForReceived(kInitBytes, 2)) << readable(modem.received());
    EXPECT_EQ(readable(modem.received()), readable(std::string(kInitBytes) + std::string(kInitBytes)));
    const std::string errors = errlog();
    EXPECT_NE(errors.find("is in use by ringvane-lend (pid "), std::string::npos) << errors;
}

}  // namespace
}  // namespace rv::e2e
