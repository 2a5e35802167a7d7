#include "app/startup.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "calls/modem_input.h"
#include "state/directory.h"
#include "config/config_files.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "fake_ui_bridge.h"
#include "paging/seqpacket_peer.h"
#include "modem/serial_port.h"
#include "platform/clock.h"
#include "state/text.h"
#include "app/smith_name_ini.h"
#include "setup_file.h"
#include "test_support.h"

namespace rv {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

const std::string kSetupIni = test::setupFile(test::joined({
    test::kExampleSite,
    {{"StretchPicture", "Disabled"}, {"SaveNamesOnExit", "Enabled"}},
}));

const std::string& kNameIni = test::kSmithNameIni;

// A first start, with neither file there, is no error: the defaults stand and nothing is logged. A
// file that is there and broken, or cannot be read, is reported, and errlog.txt says why.
TEST(ReadStartupFiles, ReportsABrokenFileAndKeepsWhatWasReadButAMissingOneIsAFirstStart) {
    {
        TempDir dir;
        AppState state;
        EXPECT_FALSE(readStartupFiles(state)) << "neither file present";
        EXPECT_EQ(state.flags.load(), flag::startUp);
        EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt"));
    }
    {
        TempDir dir;
        writeFile(dir / "SETUP.INI", kSetupIni);
        writeFile(dir / "NAME.INI", kNameIni);
        AppState state;
        EXPECT_FALSE(readStartupFiles(state)) << "both files clean";
        EXPECT_EQ(nameCount(state.directory), 1);
    }
    {
        TempDir dir;
        writeFile(dir / "SETUP.INI", kSetupIni);
        writeFile(dir / "NAME.INI", kNameIni + "Nonsense here\n");
        AppState state;
        EXPECT_TRUE(readStartupFiles(state)) << "a syntax error in NAME.INI alone";
        EXPECT_EQ(state.baud, 1200) << "SETUP.INI's values are in force";
        EXPECT_FALSE(state.flags.test(flag::stretchPicture));
        EXPECT_EQ(nameCount(state.directory), 1);
    }
    {
        TempDir dir;
        writeFile(dir / "NAME.INI", kNameIni);
        AppState state;
        EXPECT_FALSE(readStartupFiles(state)) << "SETUP.INI missing";
        EXPECT_EQ(nameCount(state.directory), 1) << "NAME.INI is read all the same";
        EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt"));
    }
    {
        TempDir dir;
        writeFile(dir / "SETUP.INI", kSetupIni);
        std::filesystem::create_directory(dir / "NAME.INI");  // there, but no file to read
        AppState state;
        EXPECT_TRUE(readStartupFiles(state)) << "NAME.INI cannot be read";
        EXPECT_EQ(state.baud, 1200);
        const std::string errlog = readFile(dir / "errlog.txt");
        ASSERT_GE(errlog.size(), 16u);
        EXPECT_EQ(errlog.substr(16), "File: 'NAME.INI'  Cannot be read (not a plain file)\n");
    }
}

// What a write killed at the last exit left beside SETUP.INI and NAME.INI is gone after the next
// start; the files themselves and anything else stay.
TEST(ReadStartupFiles, RemovesWhatAKilledWriteLeft) {
    TempDir dir;
    writeFile(dir / "SETUP.INI", kSetupIni);
    writeFile(dir / "NAME.INI", kNameIni);
    writeFile(dir / ".SETUP.INI.tmp-Ab3dE9", "MainWinPos");
    writeFile(dir / ".NAME.INI.tmp-000000", "[Smith");
    writeFile(dir / "notes.txt", "mine");
    AppState state;
    EXPECT_FALSE(readStartupFiles(state));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NAME.INI", "SETUP.INI", "notes.txt"}));
}

TEST(OpenTraceFile, EmptiesAnEarlierTraceAndWritesThrough) {
    TempDir dir;
    writeFile(dir / "trace.log", "old content");
    AppState state;
    ASSERT_TRUE(openTraceFile(state));
    ASSERT_NE(state.traceFile, nullptr);
    std::fputc('R', state.traceFile);
    EXPECT_EQ(readFile(dir / "trace.log"), "R") << "no buffering between a byte and the file";
    WorkerThreads none;
    shutDownCore(state, none);
    EXPECT_EQ(state.traceFile, nullptr);
}

TEST(OpenTraceFile, AFolderThatRefusesItLeavesTracingWithoutAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "trace.log");  // a folder where the file would go
    AppState state;
    EXPECT_FALSE(openTraceFile(state));
    EXPECT_EQ(state.traceFile, nullptr);
}

// The shut-down saves what the record changed (here the window's place and an option), each where
// the file has it, and leaves every other byte of SETUP.INI as the user left it; a setting SETUP.INI
// did not hold is added at its end. NAME.INI is saved only when asked, and then it too keeps its text.
TEST(ShutDownCore, SavesWhatChangedInTheFilesOwnTextAndNamesOnlyWhenAsked) {
    for (bool saveNames : {false, true}) {
        SCOPED_TRACE(saveNames ? "save names" : "names not saved");
        TempDir dir;
        const std::string userSetup = "; my modem\n" + kSetupIni;
        writeFile(dir / "SETUP.INI", userSetup);
        writeFile(dir / "NAME.INI", kNameIni + "; a comment of the user's\n");
        AppState state;
        ASSERT_FALSE(readStartupFiles(state));
        state.flags.assign(flag::saveNamesOnExit, saveNames);
        state.flags.set(flag::muteSounds);
        state.mainPos = {10, 20, 500, 300};
        NameEntry added;
        setText(added.name, "Added");
        commitEntry(state.directory, added);
        WorkerThreads none;
        shutDownCore(state, none);

        std::string expected = userSetup;
        expected.replace(expected.find("120 300 640 200"), 15, "10 20 500 300");
        if (!saveNames)
            expected.replace(expected.find("SaveNamesOnExit\t= Enabled"), 25,
                             "SaveNamesOnExit\t= Disabled");
        EXPECT_EQ(readFile(dir / "SETUP.INI"), expected + "MuteSounds\t\t= Enabled\n");
        if (saveNames)
            EXPECT_EQ(readFile(dir / "NAME.INI"),
                      kNameIni +
                          "; a comment of the user's\n\n[Added]\n"
                          "PhoneNumber\t\t= \"\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\n"
                          "ClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n");
        else
            EXPECT_EQ(readFile(dir / "NAME.INI"), kNameIni + "; a comment of the user's\n");
    }
}

// What an editor wrote to SETUP.INI while the monitor ran stays: the shut-down writes only the
// settings the record itself changed. A NAME.INI another program wrote keeps its text; only the
// entries it lacks would be added (here it lacks none).
TEST(ShutDownCore, KeepsWhatAnotherProgramWroteMeanwhile) {
    TempDir dir;
    writeFile(dir / "SETUP.INI", kSetupIni);
    writeFile(dir / "NAME.INI", kNameIni);
    pinWallClockForTesting(test::fixedMoment());
    AppState state;
    ASSERT_FALSE(readStartupFiles(state));
    state.flags.set(flag::saveNamesOnExit);
    state.mainPos = {10, 20, 500, 300};
    std::string edited = kSetupIni;
    edited.replace(edited.find("Baud\t\t\t= 1200"), 15, "Baud\t\t\t= 9600 ; faster");
    writeFile(dir / "SETUP.INI", edited);
    writeFile(dir / "NAME.INI", kNameIni + "[New]\nPhoneNumber = \"1\"\n");
    WorkerThreads none;
    shutDownCore(state, none);

    std::string expected = edited;
    expected.replace(expected.find("120 300 640 200"), 15, "10 20 500 300");
    EXPECT_EQ(readFile(dir / "SETUP.INI"), expected);
    EXPECT_EQ(readFile(dir / "NAME.INI"), kNameIni + "[New]\nPhoneNumber = \"1\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt")) << readFile(dir / "errlog.txt");
    pinWallClockForTesting(0);
}

// Quitting in the middle of a call ends it as its timer would have: the caller's line is whole in
// log.txt, its summary joins the pending page text, a caller-ID block still being gathered is logged
// without its sound, and the next run's first call gets a line of its own.
TEST(ShutDownCore, EndsACallStillOpen) {
    const std::string time = "12/15 14:03";
    const std::string blanks20(20, ' ');
    struct Case {
        const char* name;
        std::string bytes;
        std::string log;
        std::string pageText;
        std::string wave;
    } cases[] = {
        {"a caller announced, the call not over", "RING\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\nRING\r\n",
         time + blanks20 + "5550142    DOE JOHN\n", "'" + time + "  5550142 DOE JOHN'", "ring1.wav"},
        {"a caller-ID block still being gathered", "RING\r\nNMBR = 5550142\r\n",
         time + blanks20 + "5550142    \n", "'" + time + "  5550142'", ""},
        {"a ring and nothing else", "RING\r\n", "\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        {
            test::FakeUiBridge ui;
            AppState state;
            state.ui = &ui;
            setText(state.ringWaves[state.ringWaveCount++], "ring1.wav");
            LineAssembly(state).take(c.bytes);
            ui.clearPosted();
            WorkerThreads none;
            shutDownCore(state, none);

            EXPECT_EQ(readFile(dir / "log.txt"), c.log);
            EXPECT_EQ(std::string(textOf(state.pageText)), c.pageText);
            EXPECT_EQ(std::string(textOf(state.lastWave)), c.wave);
            EXPECT_EQ(ui.posted(), std::vector<WorkerCommand>{})
                << "nothing asked of windows that are closing";
            EXPECT_FALSE(state.ringTimerOn);
        }
        AppState next;
        LineAssembly(next).take("RING\r\nNMBR = 5550199\r\nNAME = ROE RICHARD\r\n");
        EXPECT_EQ(readFile(dir / "log.txt"), c.log + time + blanks20 + "5550199    ROE RICHARD\n");
        pinWallClockForTesting(0);
    }
}

// A pseudo-terminal stands in for the modem's serial device.
struct PseudoTerminal {
    int master = -1;
    std::string slavePath;
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slavePath = ptsname(master);
    }
    ~PseudoTerminal() {
        if (master >= 0) close(master);
    }
};

TEST(ShutDownCore, TakesTheOpenPortAndClosesIt) {
    TempDir dir;
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slavePath.empty());
    AppState state;
    state.modemPort = SerialPort::open(pty.slavePath);
    ASSERT_NE(state.modemPort, nullptr);

    WorkerThreads none;
    shutDownCore(state, none);
    EXPECT_EQ(state.modemPort, nullptr);
    // With the only slave descriptor closed, the master side reports the hang-up.
    pollfd p{pty.master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    EXPECT_TRUE(std::filesystem::exists(dir / "SETUP.INI"));
}

// The workers run against the real world (no modem at the configured path, a fresh run-time folder)
// and end promptly when the shut-down asks them to, taking the control socket with them.
TEST(WorkerThreads, StartAndEndWithTheShutDown) {
    TempDir dir;
    TempDir runtime(false);
    chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    writeFile(dir / "SETUP.INI", "Port\t\t\t= \"absent/modem\"\n");

    AppState state;
    readStartupFiles(state);
    test::FakeUiBridge ui;
    state.ui = &ui;
    WorkerThreads workers;
    workers.start(state);
    EXPECT_TRUE(workers.running());
    EXPECT_TRUE(std::filesystem::exists(runtime / "RINGVANE")) << "the control socket is served";

    shutDownCore(state, workers);
    EXPECT_FALSE(workers.running());
    EXPECT_FALSE(std::filesystem::exists(runtime / "RINGVANE"));
    EXPECT_EQ(state.modemPort, nullptr);
    EXPECT_EQ(readFile(dir / "SETUP.INI"), "Port\t\t\t= \"absent/modem\"\n")
        << "nothing changed, nothing written";
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A lock file that another user left in the run folder (possible when the fallback folder was once
// open to others), with a lock held on it, must not make this copy believe that another copy runs:
// it is removed, noted in errlog.txt, and this copy takes its own.
TEST(OneCopy, ALockFileOfAnotherUserIsRemovedNotTakenForARunningCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    test::PrivateRunDir run;  // also the working directory, where errlog.txt goes
    const std::string path = run.socket(kInstanceLockName);
    UniqueFd planted(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_TRUE(planted.valid());
    ASSERT_EQ(::fchown(planted.get(), 65534, 65534), 0);
    ASSERT_EQ(::flock(planted.get(), LOCK_EX | LOCK_NB), 0);

    InstanceLock lock = InstanceLock::take();
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::Held);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    const std::string errlog = test::readFile("errlog.txt");
    EXPECT_EQ(errlog.substr(std::min<std::size_t>(errlog.size(), 16)),
              "Removed " + path + ", a file of user 65534 in Ringvane's run folder\n")
        << errlog;
}

}  // namespace
}  // namespace rv
