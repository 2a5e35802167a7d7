// The modem thread against the simulated modem: initialisation, hang-up, port release for a
// caller's program, a modem that goes away and comes back, and trace.log.

#include "app/modem_thread.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "calls/caller_block.h"
#include "state/directory.h"
#include "state/app_state.h"
#include "state/text.h"
#include "child_process.h"
#include "fake_ui_bridge.h"
#include "modem/serial_port.h"
#include "modemsim.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"
#include "test_support.h"

namespace rv {
namespace {

using enum WorkerCommand;

using namespace std::chrono_literals;

// What initModem writes before the enabling commands, with "ATZ" as the ModemInitString.
constexpr std::string_view kInitPrefix = "\rAT\rATZ\r";
constexpr std::string_view kCid = "AT #CID=1\r";
constexpr std::string_view kCcid = "AT %CCID=1\r";
constexpr std::string_view kS42 = "AT S42.2=1\r";
constexpr std::string_view kVcid = "AT+VCID=1\r";

using test::eventually;

// "MM-DD-YY HH:MM  " before each line of errlog.txt.
constexpr std::size_t kStampBytes = 16;

// Lowers this thread's power to pass over file permissions (what makes root root for files). Linux
// keeps capabilities per thread, so the rest of the process keeps them. True when done.
bool dropFilePermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The group the notice tells the user to join: the device's, or dialout when it is root's.
std::string fileGroupOrDialout(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && st.st_gid != 0)
        if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return "dialout";
}

std::string fixture(const char* name) { return std::string(RINGVANE_FIXTURES) + "/modem/" + name; }

std::vector<sim::ScriptStep> script(const char* name) {
    std::string error;
    auto steps = sim::loadScript(fixture(name), &error);
    if (!steps) ADD_FAILURE() << name << ": " << error;
    return steps.value_or(std::vector<sim::ScriptStep>{});
}

NameEntry directoryEntry(const char* name, const char* number, uint8_t flags, const char* program) {
    NameEntry e;
    setText(e.name, name);
    setText(e.phoneNumber, number);
    setText(e.prgRun, program);
    e.entryFlags = flags;
    return e;
}

class ModemThread : public ::testing::Test {
protected:
    void SetUp() override {
        setText(state_.portName, link());
        setText(state_.lockDir, dir_.path().string());  // our UUCP locks stay out of the system's folder
        setText(state_.modemInit, "ATZ");
        state_.baud = 9600;
        state_.parity = 'N';
        state_.dataBits = 8;
        state_.stopBits = 0;
        state_.ui = &ui_;
    }

    void TearDown() override {
        stopModem();
        std::lock_guard lock(state_.portMutex);
        state_.modemPort.reset();
        if (state_.traceFile) std::fclose(state_.traceFile);
        state_.traceFile = nullptr;
    }

    std::string link() const { return (dir_ / "modem").string(); }

    void startSim(sim::Accepts accepts) {
        sim_.emplace(link(), sim::Profile{accepts, false, false});
        ASSERT_TRUE(sim_->start());
    }

    void startModem() {
        modem_ = std::jthread([this](std::stop_token stop) { modemLoop(state_, stop); });
    }

    void stopModem() {
        if (!modem_.joinable()) return;
        modem_.request_stop();
        modem_.join();
        state_.helpers.stopAll();
    }

    bool initRequested() const { return state_.flags.test(flag::modemInitRequest); }

    // Waits until the modem was sent `accepted` and the initialisation that sent it has ended.
    bool initialisedWith(std::string_view accepted, std::chrono::milliseconds limit = 15s) {
        return sim_->waitForReceived(accepted, int(limit.count())) &&
               eventually([&] { return !initRequested(); }, 5s);
    }

    SerialPort* heldPort() {
        std::lock_guard lock(state_.portMutex);
        return state_.modemPort.get();
    }

    std::string failureNotice() {
        std::lock_guard lock(state_.textMutex);
        return std::string(textOf(state_.modemFailure));
    }

    // The notices posted to the window (the status line's updates aside).
    std::vector<WorkerCommand> notices() const {
        std::vector<WorkerCommand> out;
        for (WorkerCommand command : ui_.posted())
            if (command != WorkerCommand::ModemStatus) out.push_back(command);
        return out;
    }

    // The status line's last word, as "state device command".
    std::string status() {
        constexpr const char* kNames[] = {"starting", "listening", "not listening", "waiting",
                                          "lent",     "gone",      "no modem"};
        std::lock_guard lock(state_.textMutex);
        const rv::ModemStatus& s = state_.modemStatus;
        return std::string(kNames[static_cast<int>(s.state)]) + " " + s.device + " " + s.command;
    }

    // errlog.txt without the time stamps that begin its lines.
    std::string errlogSentences() const {
        const std::string log = test::readFile(dir_ / "errlog.txt");
        std::string out;
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find('\n', at);
            end = end == std::string::npos ? log.size() : end + 1;
            const std::size_t stamp = std::min<std::size_t>(kStampBytes, end - at);
            out += log.substr(at + stamp, end - at - stamp);
            at = end;
        }
        return out;
    }

    std::string callNumber() {
        std::lock_guard lock(state_.textMutex);
        return std::string(textOf(state_.callNumber));
    }

    test::TempDir dir_;
    test::FakeUiBridge ui_;
    AppState state_;
    std::optional<sim::ModemSim> sim_;
    std::jthread modem_;
};

TEST_F(ModemThread, InitialisationEndsAtTheFirstEnablingCommandAnsweredOk) {
    startSim(sim::Accepts::ccid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCcid));
    stopModem();

    EXPECT_EQ(sim_->received(), std::string(kInitPrefix) + std::string(kCid) + std::string(kCcid));
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{});
    EXPECT_NE(heldPort(), nullptr);
}

// Most USB modems sold today know only AT+VCID=1: it comes after the three older commands, with the
// same reply window, and ends the initialisation like them.
TEST_F(ModemThread, AModemThatKnowsOnlyTheVoiceCommandIsSetUpByTheFourthCommand) {
    startSim(sim::Accepts::vcid);
    startModem();
    ASSERT_TRUE(initialisedWith(kVcid));
    stopModem();

    EXPECT_EQ(sim_->received(), std::string(kInitPrefix) + std::string(kCid) + std::string(kCcid) +
                                    std::string(kS42) + std::string(kVcid));
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{}) << "no \"Error enabling modems caller ID.\"";
    EXPECT_TRUE(eventually([&] { return status() == "listening " + link() + " AT+VCID=1"; }, 2s))
        << status();
}

// The status line hears of every change of what the modem does: set up, lent to a borrower, gone
// with its device, failed.
TEST_F(ModemThread, TellsTheStatusLineWhatTheModemDoes) {
    state_.modemTiming.reopenFirstMs = 60000;
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(eventually([&] { return status() == "listening " + link() + " AT #CID=1"; }, 10s))
        << status();
    state_.flags.set(flag::portCloseRequest);
    ASSERT_TRUE(eventually([&] { return status() == "lent " + link() + " "; }, 5s)) << status();
    state_.flags.set(flag::modemInitRequest);
    ASSERT_TRUE(eventually([&] { return status() == "listening " + link() + " AT #CID=1"; }, 10s))
        << status();
    sim_->vanish();
    ASSERT_TRUE(eventually([&] { return status() == "gone " + link() + " "; }, 5s)) << status();
    state_.flags.set(flag::modemInitRequest);
    ASSERT_TRUE(eventually([&] { return status() == "not listening " + link() + " "; }, 10s))
        << status();
    stopModem();
    int updates = 0;
    for (WorkerCommand command : ui_.posted()) updates += command == WorkerCommand::ModemStatus;
    EXPECT_EQ(updates, 5) << "one for each change";
}

TEST_F(ModemThread, AModemAcceptingNoCommandGetsTwoFullAttemptsAndOneNotice) {
    startSim(sim::Accepts::none);
    startModem();
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 25s));
    ASSERT_TRUE(eventually([&] { return !initRequested(); }, 2s));
    std::this_thread::sleep_for(300ms);  // a third attempt would begin with "\r" at once
    stopModem();

    const std::string attempt = std::string(kInitPrefix) + std::string(kCid) + std::string(kCcid) +
                                std::string(kS42) + std::string(kVcid);
    EXPECT_EQ(sim_->received(), attempt + attempt);
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{ModemInitFailed});
    EXPECT_NE(heldPort(), nullptr) << "the port stays open for what the modem sends anyway";
    const std::string said = "Cannot enable caller ID on " + link() +
                             ": the modem refused every caller-ID command tried: AT #CID=1, AT %CCID=1, AT S42.2=1, "
                             "AT+VCID=1. Set ModemInitString in SETUP.INI to the command this modem takes, while "
                             "Ringvane is closed.";
    EXPECT_EQ(failureNotice(), said);
    EXPECT_EQ(errlogSentences(), said + "\n") << "the same sentence, once";
}

TEST_F(ModemThread, AModemThatSaysNothingIsToldFromOneThatRefuses) {
    sim_.emplace(link(), sim::Profile{sim::Accepts::none, false, true});
    ASSERT_TRUE(sim_->start());
    startModem();
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 25s));
    stopModem();
    const std::string said = "Cannot enable caller ID on " + link() +
                             ": the modem does not answer; nothing came back to AT or to AT #CID=1, AT %CCID=1, "
                             "AT S42.2=1, AT+VCID=1. Check that it is switched on and that Baud in SETUP.INI suits it.";
    EXPECT_EQ(failureNotice(), said);
    EXPECT_EQ(errlogSentences(), said + "\n");
}

TEST_F(ModemThread, ADeviceThatCannotBeOpenedFailsTwiceWithOneNoticeAndWaitsToBeAsked) {
    startModem();  // no simulator: the link does not exist
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 5s));
    ASSERT_TRUE(eventually([&] { return !initRequested(); }, 2s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{ModemInitFailed}) << "no retry by itself";

    state_.flags.set(flag::modemInitRequest);  // the menu's "Re-initialize modem"
    ASSERT_TRUE(eventually([&] { return notices().size() == 2; }, 5s));
    stopModem();
    EXPECT_EQ(notices(), (std::vector<WorkerCommand>{ModemInitFailed, ModemInitFailed}));
    EXPECT_EQ(heldPort(), nullptr);
    const std::string said = "Cannot enable caller ID on " + link() +
                             ": there is no such device. Plug the modem in, then choose File > Re-initialize modem. "
                             "If Port in SETUP.INI names the wrong device, correct it while Ringvane is closed.";
    EXPECT_EQ(failureNotice(), said);
    EXPECT_EQ(errlogSentences(), said + "\n" + said + "\n") << "once for each request";
}

// A device the user may not open. Root may open anything, so the modem thread runs without root's
// power to pass over file permissions, as any other user would (Linux keeps capabilities per
// thread); the device is as a serial device is: no access for others, group dialout.
TEST_F(ModemThread, ADeviceTheUserMayNotOpenIsNamedWithTheGroupToJoin) {
    test::writeFile(link(), "");
    ASSERT_EQ(::chmod(link().c_str(), 0660), 0);
    if (const group* dialout = ::getgrnam("dialout")) [[maybe_unused]] int ignored = ::chown(link().c_str(), -1, dialout->gr_gid);
    ASSERT_EQ(::chmod(link().c_str(), 0), 0);
    const std::string groupName = fileGroupOrDialout(link());
    const std::string user = ::getpwuid(::geteuid())->pw_name;

    modem_ = std::jthread([this](std::stop_token stop) {
        ASSERT_TRUE(dropFilePermissionOverride());
        modemLoop(state_, stop);
    });
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 5s));
    stopModem();
    const std::string said = "Cannot enable caller ID on " + link() + ": permission denied. Members of the group " +
                             groupName + " may use it: add the user " + user + " to it (sudo usermod -aG " +
                             groupName + " " + user + "), log in again, then choose File > Re-initialize modem.";
    EXPECT_EQ(failureNotice(), said);
    EXPECT_EQ(errlogSentences(), said + "\n");
}

// Another program has the device (open and locked) when the monitor starts: the monitor waits for
// it rather than failing, and says once, in errlog.txt and in a notice, who has it; once the other
// program has let go, the monitor takes the device and sets the modem up.
TEST_F(ModemThread, ADeviceHeldByAnotherProgramAtStartIsWaitedForAndThatProgramNamed) {
    state_.modemTiming.reopenEveryMs = 300;
    startSim(sim::Accepts::cid);
    test::ChildProcess holder("/bin/sh", {"-c", "exec 3<>\"$0\" && flock -x 3 && exec sleep 60", link()});
    ASSERT_TRUE(holder.started());
    const std::string comm = "/proc/" + std::to_string(holder.pid()) + "/comm";
    ASSERT_TRUE(eventually([&] { return test::readFile(comm) == "sleep\n"; }, 5s)) << "the holder has the lock";

    startModem();
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 5s));
    std::this_thread::sleep_for(1s);  // several more attempts, all silent
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{ModemBusy}) << "told once; waiting is no failure";
    EXPECT_EQ(heldPort(), nullptr);
    const std::string said = "Port " + link() + " is in use by sleep (pid " + std::to_string(holder.pid()) +
                             "): Ringvane waits until it is free";
    EXPECT_EQ(failureNotice(), said);
    EXPECT_EQ(errlogSentences(), said + "\n") << "the same sentence, once";
    EXPECT_EQ(sim_->received(), "") << "not a byte reached the modem";

    holder.signal(SIGKILL);
    ASSERT_EQ(holder.waitForExit(5s), 128 + SIGKILL);
    ASSERT_TRUE(initialisedWith(kCid, 10s));
    EXPECT_NE(heldPort(), nullptr);
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{ModemBusy});
}

TEST_F(ModemThread, AFileThatIsNoSerialDeviceIsNamedSo) {
    test::writeFile(link(), "");
    startModem();
    ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 5s));
    stopModem();
    EXPECT_EQ(failureNotice(), "Cannot enable caller ID on " + link() +
                                   ": it is not a serial device. Correct Port in SETUP.INI while Ringvane is closed.");
}

TEST_F(ModemThread, ABlockedCallerIsTakenOffHookAndHungUpTwoSecondsLater) {
    commitEntry(state_.directory, directoryEntry("Pest", "5550142", entry_flag::blockCall, ""));
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));
    sim_->clearRecord();

    sim_->play(script("listed_caller.txt"));
    ASSERT_TRUE(sim_->waitForReceived("AT H0\r", 15000));
    std::this_thread::sleep_for(200ms);
    stopModem();

    EXPECT_EQ(sim_->received(), "AT H1\rAT H0\r");
    auto commands = sim_->commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].text, "AT H1");
    EXPECT_EQ(commands[1].text, "AT H0");
    // The modem stays off-hook for 2000 ms; the bound leaves room for a late first arrival.
    EXPECT_GE(commands[1].ms - commands[0].ms, 1500);
    EXPECT_TRUE(state_.flags.test(flag::callBlocked));
}

TEST_F(ModemThread, ACallerWithClosePortGetsTheDeviceThenTheMonitorTakesItBack) {
    // The program succeeds only when nobody holds the device's lock, so ran.txt shows that the
    // port was released before the program started.
    const std::string program = "flock -n '" + link() + "' true && touch ran.txt";
    commitEntry(state_.directory,
                directoryEntry("Fax", "5550142", entry_flag::closePort, program.c_str()));
    state_.modemTiming.reopenFirstMs = 3000;
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));
    sim_->clearRecord();

    sim_->play(script("listed_caller.txt"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "ran.txt"); }, 10s));
    EXPECT_FALSE(state_.flags.test(flag::portCloseRequest));

    // Taken back after the (shortened) first reopen wait, and initialised again.
    ASSERT_TRUE(initialisedWith(kCid));
    EXPECT_EQ(sim_->received(), std::string(kInitPrefix) + std::string(kCid));
    EXPECT_NE(heldPort(), nullptr);
}

// A borrower's CLOSE that is still pending when a listed caller without ClosePort is announced
// stays pending and is carried out: the caller's entry never cancels somebody else's request.
TEST_F(ModemThread, APendingCloseIsCarriedOutWhenAListedCallerWithoutClosePortIsAnnounced) {
    commitEntry(state_.directory, directoryEntry("John", "5550142", 0, "touch ran.txt"));
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));

    // The release is asked for while the caller's block is being gathered, as a control-socket CLOSE
    // would be: the modem thread is held inside the pass that announces the call.
    {
        std::lock_guard lock(state_.portMutex);
        sim_->play(script("listed_caller.txt"));
        ASSERT_TRUE(eventually([&] { return sim_->idle(); }, 5s));
        std::this_thread::sleep_for(200ms);  // the block's bytes reach the port's ring
        state_.flags.set(flag::portCloseRequest);
    }
    ASSERT_TRUE(eventually([&] { return heldPort() == nullptr; }, 5s)) << "the pending CLOSE was dropped";
    EXPECT_FALSE(state_.flags.test(flag::portCloseRequest));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "ran.txt"); }, 5s))
        << "the caller's program still runs";
    EXPECT_EQ(callNumber(), "5550142");
}

// "Re-initialize modem" while another program has the device open: the monitor does not open it,
// shows no failure notice but says once, in errlog.txt and to the user, who has it, and takes it
// once it is free: its commands never reach the other program's session.
TEST_F(ModemThread, ReinitialiseWhileAnotherProgramHasTheDeviceWaitsForItWithoutANotice) {
    state_.modemTiming.reopenFirstMs = 60000;
    state_.modemTiming.reopenEveryMs = 500;
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));
    state_.flags.set(flag::portCloseRequest);
    ASSERT_TRUE(eventually([&] { return heldPort() == nullptr; }, 5s));

    pid_t other = ::fork();
    if (other == 0) {
        int fd = ::open(link().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(127);
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(other, 0);
    ASSERT_TRUE(eventually([&] { return test::readFile("/proc/" + std::to_string(other) + "/comm") == "sleep\n"; }, 5s));
    std::this_thread::sleep_for(200ms);
    sim_->clearRecord();

    state_.flags.set(flag::modemInitRequest);  // the menu's "Re-initialize modem"
    ASSERT_TRUE(eventually([&] { return !initRequested(); }, 5s));
    std::this_thread::sleep_for(1500ms);  // a few more attempts
    EXPECT_EQ(heldPort(), nullptr);
    EXPECT_EQ(sim_->received(), "") << "nothing said into the other program's session";
    // Waiting is no failure; the user who asked is told who has the device, as errlog.txt is.
    EXPECT_EQ(notices(), std::vector<WorkerCommand>{ModemBusy});
    const std::string errlog = test::readFile("errlog.txt");
    EXPECT_EQ(errlog.substr(std::min<std::size_t>(errlog.size(), 16)),
              "Port " + link() + " is in use by sleep (pid " + std::to_string(other) +
                  "): Ringvane waits until it is free\n")
        << errlog;

    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(initialisedWith(kCid, 5s));
    EXPECT_EQ(sim_->received(), std::string(kInitPrefix) + std::string(kCid));
    EXPECT_NE(heldPort(), nullptr);
}

TEST_F(ModemThread, AModemThatVanishesIsTakenBackWithinTenSecondsOfItsReturn) {
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));

    sim_->vanish();
    ASSERT_TRUE(eventually([&] { return heldPort() == nullptr; }, 3s));
    std::this_thread::sleep_for(1s);
    sim_->clearRecord();
    ASSERT_TRUE(sim_->reappear());

    ASSERT_TRUE(initialisedWith(kCid, 10s)) << "reopened every 5 s and initialised";
    EXPECT_EQ(sim_->received(), std::string(kInitPrefix) + std::string(kCid));
    sim_->play(script("unlisted_caller.txt"));
    EXPECT_TRUE(eventually([&] { return callNumber() == "5550199"; }, 5s));
}

TEST_F(ModemThread, TraceLogHoldsExactlyWhatTheModemSentAfterInitialisation) {
    state_.traceFile = std::fopen("trace.log", "wb");
    ASSERT_NE(state_.traceFile, nullptr);
    std::setvbuf(state_.traceFile, nullptr, _IONBF, 0);
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));
    sim_->clearRecord();

    std::string expected;
    for (const auto& step : script("labelled_caller.txt")) expected += step.bytes;
    sim_->play(script("labelled_caller.txt"));
    ASSERT_TRUE(eventually([&] { return sim_->idle(); }, 5s));
    ASSERT_EQ(sim_->sent(), expected);
    ASSERT_TRUE(eventually(
        [&] { return std::filesystem::file_size(dir_ / "trace.log") >= expected.size(); }, 5s));
    stopModem();

    EXPECT_EQ(test::readFile(dir_ / "trace.log"), expected);
    EXPECT_EQ(callNumber(), "5550123");
}

// The modem's reply to the enabling command it accepts ends the set-up's read: a caller who rings
// 0.2 s after the caller-ID command (well inside the old reply window) is announced and logged, for a
// modem that takes the first command and for one that refuses three before it takes the fourth.
TEST_F(ModemThread, ACallerRightAfterTheCallerIdCommandIsAnnouncedAndLogged) {
    const struct {
        const char* name;
        sim::Accepts accepts;
        std::string_view firstCommand;  // the caller's delay counts from this command
    } rows[] = {
        {"first command taken", sim::Accepts::cid, kCid},
        {"fourth command taken", sim::Accepts::vcid, kCid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(dir_ / "log.txt");
        startSim(row.accepts);
        startModem();
        ASSERT_TRUE(sim_->waitForReceived(row.firstCommand, 15000));
        std::vector<sim::ScriptStep> steps = script("unlisted_caller.txt");
        ASSERT_FALSE(steps.empty());
        steps.front().delayMs = 200;  // the first ring
        sim_->play(steps);

        EXPECT_TRUE(eventually([&] { return callNumber() == "5550199"; }, 5s));
        stopModem();
        const std::string log = test::readFile(dir_ / "log.txt");
        EXPECT_NE(log.find("5550199"), std::string::npos) << log;
        std::lock_guard lock(state_.portMutex);
        state_.modemPort.reset();
        setText(state_.callNumber, "");
        sim_.reset();
    }
}

// A number that no name follows: on a line that has sent no name, the modem thread announces it as
// soon as it has read it; once the line has sent a name, the number waits for its name until the
// block's longest wait is over, quiet modem or not.
TEST_F(ModemThread, ANumberAloneWaitsForANameOnlyOnALineThatSendsNames) {
    startSim(sim::Accepts::cid);
    startModem();
    ASSERT_TRUE(initialisedWith(kCid));
    ASSERT_TRUE(eventually([&] { return sim_->idle(); }, 5s));

    // Sends `bytes` and returns how long after the simulator wrote them `number` was announced.
    auto announcedAfter = [&](const std::string& bytes, const std::string& number) {
        sim_->send(bytes);
        const bool written = eventually([&] { return sim_->idle(); }, 5s);
        const long long sent = monotonicMs();  // the last byte is on its way to the monitor by now
        const bool shown = written && eventually([&] { return callNumber() == number; }, 5s);
        return shown ? monotonicMs() - sent : -1;
    };
    const long long numberOnly =
        announcedAfter("RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 5550199\r\n", "5550199");
    announcedAfter("NMBR = 5550142\r\nNAME = DOE JOHN\r\n", "5550142");
    const long long named = announcedAfter("NMBR = 5550123\r\n", "5550123");
    stopModem();

    EXPECT_GE(numberOnly, 0);
    EXPECT_LT(numberOnly, kBlockQuietMs) << "a line without names: no wait for the block's end";
    EXPECT_GE(named, kBlockLongestMs - 50) << "a line with names: the number waited for its name";
    // Each line after its time stamp.
    const std::string log = test::readFile(dir_ / "log.txt");
    std::vector<std::string> rest;
    for (std::size_t at = 0; at + 12 <= log.size();) {
        const std::size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
        rest.push_back(log.substr(at + 11, end + 1 - at - 11));
        at = end + 1;
    }
    auto columns = [](const char* number, const char* name) {
        return std::string(20, ' ') + number + std::string(4, ' ') + name + "\n";
    };
    EXPECT_EQ(rest, (std::vector<std::string>{columns("5550199", ""), columns("5550142", "DOE JOHN"),
                                               columns("5550123", "")}));
}

}  // namespace
}  // namespace rv
