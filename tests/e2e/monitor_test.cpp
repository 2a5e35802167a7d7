// The running monitor as other programs and the user meet it: lending the port through the control
// socket, the trace of the modem's bytes, and a start with a broken SETUP.INI. Each runs
// build/ringvane offscreen against the simulated modem.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "e2e/e2e_support.h"
#include "paging/seqpacket_peer.h"
#include "script.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

const std::string kSetup =
    "Port\t\t\t= \"./modem\"\n"
    "LockDir\t\t= \".\"\n"
    "ModemInitString\t= \"AT\"\n";

// One request on a connection of its own, as a borrowing program makes it, and the answer.
test::Reply ask(const ProgramSite& site, const std::string& request) {
    UniqueFd s = connectLocal(site.socket("RINGVANE").string());
    if (!s.valid() || !test::sendText(s.get(), request)) return test::kClosed;
    return test::receiveWithin(s.get(), test::kPatienceMs);
}

enum class Device { Free, Held, Unusable };

void PrintTo(Device d, std::ostream* os) {
    constexpr const char* kNames[] = {"free", "held", "unusable"};
    *os << kNames[static_cast<int>(d)];
}

// The test the monitor and ringvane-lend make before they use a device: open it and take an
// exclusive lock without waiting. The lock goes when the descriptor is closed.
Device tryDevice(const fs::path& device) {
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? Device::Held : Device::Unusable;  // EBUSY: TIOCEXCL, not root
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int error = errno;
    ::close(fd);
    if (locked) return Device::Free;
    return error == EWOULDBLOCK ? Device::Held : Device::Unusable;
}

TEST(PortSharing, CloseLendsTheDeviceAndOpenTakesItBackAndInitialisesTheModem) {
    ProgramSite site;
    site.write("SETUP.INI", kSetup);
    site.write("NAME.INI", "");
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();
    const fs::path device = modem.device();
    ASSERT_FALSE(device.empty());

    EXPECT_EQ(tryDevice(device), Device::Held) << "the monitor holds its modem";
    EXPECT_EQ(ask(site, "CLOSE ./modem"), test::message("OK"));
    EXPECT_EQ(tryDevice(device), Device::Free) << "released by the time the answer came";

    EXPECT_EQ(ask(site, "OPEN ./modem"), test::message("OK"));
    ASSERT_TRUE(modem.waitForReceived(kInitBytes, 2)) << readable(modem.received());
    EXPECT_EQ(tryDevice(device), Device::Held);
    EXPECT_EQ(readable(modem.received()), readable(std::string(kInitBytes) + std::string(kInitBytes)))
        << "nothing said to the modem but the two initialisations";

    // The device taken back is read again: an unlisted caller's line is written to log.txt.
    const std::time_t called = std::time(nullptr);
    ASSERT_TRUE(modem.play("listed_call.txt"));
    const fs::path log = site.work() / "log.txt";
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).ends_with("DOE JOHN\n"); })) << readFile(log);
    const std::string logText = readFile(log);
    const std::string stamp = stampOf(logText, stampsBetween("%m/%d %H:%M ", called, std::time(nullptr)));
    EXPECT_EQ(logText, stamp + std::string(19, ' ') + "5550142    DOE JOHN\n");
}

// Most USB modems sold today switch caller ID on only with AT+VCID=1. The monitor tries it after the
// three older commands; the modem is set up at the first attempt (a failed one would be followed at
// once by a second) and its calls are logged.
TEST(ModernModem, ThatKnowsOnlyTheVoiceCommandIsSetUpAtTheFirstAttempt) {
    ProgramSite site;
    site.write("SETUP.INI", kSetup);
    site.write("NAME.INI", "");
    SimulatedModem modem(site, {"--accepts", "vcid"});
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    const std::string init = "\rAT\rAT\rAT #CID=1\rAT %CCID=1\rAT S42.2=1\rAT+VCID=1\r";
    ASSERT_TRUE(modem.waitForReceived(init)) << readable(modem.received()) << monitor.output();

    const std::time_t called = std::time(nullptr);
    ASSERT_TRUE(modem.play("listed_call.txt"));
    const fs::path log = site.work() / "log.txt";
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).ends_with("DOE JOHN\n"); })) << readFile(log);
    const std::string logText = readFile(log);
    const std::string stamp = stampOf(logText, stampsBetween("%m/%d %H:%M ", called, std::time(nullptr)));
    EXPECT_EQ(logText, stamp + std::string(19, ' ') + "5550142    DOE JOHN\n");
    EXPECT_EQ(readable(modem.received()), readable(init)) << "one initialisation, and nothing else said to the modem";
}

TEST(Tracing, TraceLogHoldsEveryByteTheModemSentAndNothingElse) {
    ProgramSite site;
    site.write("SETUP.INI", kSetup);
    site.write("NAME.INI", "");
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site, {"trace"});
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();

    std::string error;
    auto steps = sim::loadScript(fixture("trace_bytes.txt"), &error);
    ASSERT_TRUE(steps) << error;
    std::string sent;
    for (const sim::ScriptStep& step : *steps) sent += step.bytes;
    for (int byte = 0; byte < 256; ++byte)
        ASSERT_NE(sent.find(static_cast<char>(byte)), std::string::npos) << "the fixture sends byte " << byte;

    ASSERT_TRUE(modem.play("trace_bytes.txt"));
    const fs::path trace = site.work() / "trace.log";
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(trace).size() >= sent.size(); }))
        << readable(readFile(trace));
    // The modem's replies while it was set up were read by the set-up, not by the line assembly.
    EXPECT_EQ(readable(readFile(trace)), readable(sent));
}

// The layout the program writes, so the file it saves at the end can be compared byte for byte.
const std::string kFullSetup =
    "MainWinPosition\t= 120 300 640 200 Open\n"
    "ViewWinPosition\t= 780 300 320 240 Closed\n"
    "ModemType\t\t= ZyXel\n"
    "StretchPicture\t\t= Enabled\n"
    "ModemInitString\t= \"AT\"\n"
    "SaveNamesOnExit\t= Disabled\n"
    "Port\t\t\t= \"./modem\"\n"
    "Baud\t\t\t= 2400\n"
    "Parity\t\t\t= None\n"
    "DataBits\t\t= 8\n"
    "StopBits\t\t= 1\n"
    "Pager\t\t\t= Enabled\n"
    "PagerSchAtOverride\t= Disabled\n"
    "PagerLogging\t\t= Enabled\n"
    "PagerSch\t\t= Enabled\n"
    "PagerAT\t\t= Enabled\n"
    "PageDelay\t\t= 0\n"
    "PageClear\t\t= Sunday 0:00\n"
    "PageTime\t\t= Monday 8:05\n"
    "PageFromTo\t\t= Monday 18:00 23:30\n"
    "PageWho\t\t= \"\"\n"
    "RingWav\t\t= \"ring1.wav\"\n"
    "LockDir\t\t= \".\"\n";

TEST(BrokenSettings, AreReportedInErrlogAndTheMonitorRunsOnWhileTheStartupBoxWaits) {
    ProgramSite site;
    std::string broken = kFullSetup;
    const std::string baudLine = "Baud\t\t\t= 2400\n";
    broken.insert(broken.find(baudLine) + baudLine.size(), "Baud\t\t\t= fast\n");  // line 9
    site.write("SETUP.INI", broken);
    site.write("NAME.INI", "");
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    const std::time_t started = std::time(nullptr);
    Monitor monitor(site);

    // The start-up box waits offscreen for a click that never comes; the modem is set up and the
    // control socket served all the same, and an OPEN is carried out.
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();
    EXPECT_EQ(ask(site, "OPEN ./modem"), test::message("OK"));
    EXPECT_TRUE(modem.waitForReceived(kInitBytes, 2)) << readable(modem.received());

    const std::string errlog = readFile(site.work() / "errlog.txt");
    const std::string stamp = stampOf(errlog, stampsBetween("%m-%d-%y %H:%M  ", started, std::time(nullptr)));
    EXPECT_EQ(errlog,
              stamp + "File: 'SETUP.INI'  Syntax error (fast) in line - 9: expected Baud = a number\n");

    monitor.process().signal(SIGTERM);
    ASSERT_EQ(monitor.process().waitForExit(kPatience), 0) << monitor.output();
    EXPECT_EQ(readFile(site.work() / "SETUP.INI"), broken)
        << "no setting changed: the file as the user left it";
}

// A quote left open costs its own line and nothing after it: the lines below it are read (the
// modem is set up, so Port and LockDir were), errlog.txt names the line, the key and what it takes,
// and the user's text is still there, byte for byte, when the monitor has ended.
TEST(BrokenSettings, AnUnclosedQuoteCostsItsOwnLineOnly) {
    ProgramSite site;
    std::string broken = kFullSetup;
    const std::string pageWho = "PageWho\t\t= \"\"\n";
    broken.replace(broken.find(pageWho), pageWho.size(), "PageWho\t\t= \"pager-1\n");  // line 21
    site.write("SETUP.INI", broken);
    site.write("NAME.INI", "");
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    const std::time_t started = std::time(nullptr);
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();

    monitor.process().signal(SIGTERM);
    ASSERT_EQ(monitor.process().waitForExit(kPatience), 0) << monitor.output();
    const std::string errlog = readFile(site.work() / "errlog.txt");
    const std::string stamp =
        stampOf(errlog, stampsBetween("%m-%d-%y %H:%M  ", started, std::time(nullptr)));
    EXPECT_EQ(
        errlog,
        stamp +
            "File: 'SETUP.INI'  Syntax error (\"pager-1) in line - 21: the closing quote is missing "
            "on this line; expected PageWho = a text in quotes\n");
    EXPECT_EQ(readFile(site.work() / "SETUP.INI"), broken) << "every line as the user left it";
}

// SETUP.INI changed in an editor while Ringvane runs: the exit writes only what the monitor itself
// changed (here nothing), so the editor's value and comment are in the file after the monitor ended.
TEST(EditedSettings, AnEditorsChangeMadeWhileRingvaneRunsSurvivesItsExit) {
    ProgramSite site;
    site.write("SETUP.INI", kFullSetup);
    site.write("NAME.INI", "");
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();

    std::string edited = kFullSetup;
    const std::string baudLine = "Baud\t\t\t= 2400\n";
    edited.replace(edited.find(baudLine), baudLine.size(), "Baud\t\t\t= 9600   ; the new modem\n");
    edited += "; changed in an editor while Ringvane ran\n";
    site.write("SETUP.INI", edited);

    monitor.process().signal(SIGTERM);
    ASSERT_EQ(monitor.process().waitForExit(kPatience), 0) << monitor.output();
    EXPECT_EQ(readFile(site.work() / "SETUP.INI"), edited);
}

}  // namespace
}  // namespace rv::e2e
