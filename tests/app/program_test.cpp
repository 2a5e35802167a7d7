// Starts build/ringvane itself, offscreen, in a prepared working directory, ends it with a
// termination signal and reads what it left behind.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "app/smith_name_ini.h"
#include "setup_file.h"
#include "test_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ChildSetup;
using test::environmentWith;
using test::programPath;
using test::readFile;
using test::TempDir;
using test::waitForFile;
using test::writeFile;

// Every key in the layout the program writes, so that the file comes back byte for byte. The port
// names a device that does not exist: the program runs without a modem.
const std::string kSetupIni = test::setupFile(test::joined({
    test::kExampleSite,
    test::kExampleWeek,
    {{"Port", "\"absent/modem\""}, {"RingWav", "\"ring1.wav\""}},
}));

// What the program says in errlog.txt (after the time stamp) of the port kSetupIni names.
const std::string kNoModemLine =
    "Cannot enable caller ID on absent/modem: there is no such device. Plug the modem in, then choose "
    "File > Re-initialize modem. If Port in SETUP.INI names the wrong device, correct it while Ringvane is "
    "closed.\n";

// errlog.txt without the time stamps that begin its lines.
std::string withoutStamps(const std::string& log) {
    std::string out;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        out += log.substr(at + std::min<std::size_t>(16, end - at), end - at - std::min<std::size_t>(16, end - at));
        at = end;
    }
    return out;
}

const std::string kNameIni = test::kSmithNameIni + "; kept as typed: NAME.INI is not saved at exit\n";

// The program with "trace", offscreen, with a private HOME and runtime folder and the zone UTC.
ChildProcess startProgram(const std::filesystem::path& workDir, const std::filesystem::path& home,
                          const std::filesystem::path& runtime) {
    ChildSetup setup;
    setup.workDir = workDir;
    setup.environment = environmentWith({"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                         "XDG_RUNTIME_DIR=" + runtime.string(), "TZ=UTC"},
                                        {"DISPLAY"});
    return ChildProcess(programPath("ringvane"), {"trace"}, setup);
}

TEST(Program, EndsOnATerminationSignalAndSavesItsSettings) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        TempDir work(false), home(false), runtime(false);
        chmod(runtime.path().c_str(), 0700);
        // As a user might have typed it: a run that changed no setting leaves it byte for byte.
        const std::string typed = "; my settings\nBaud = 1200\n" + kSetupIni + "\n\n";
        writeFile(work / "SETUP.INI", typed);
        writeFile(work / "NAME.INI", kNameIni);
        // Started with "trace": trace.log appears once the windows stand, just before the workers
        // start, which tells the test that the program is up.
        ChildProcess program = startProgram(work.path(), home.path(), runtime.path());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitForFile(work / "trace.log", 20s));
        ASSERT_TRUE(waitForFile(runtime / "RINGVANE", 20s)) << "the control socket is served";
        // The modem thread notes the missing device on its own time, which a slow build stretches.
        ASSERT_TRUE(waitForFile(work / "errlog.txt", 20s)) << "the modem's notice is written";

        program.signal(number);
        ASSERT_EQ(program.waitForExit(30s), 0);

        EXPECT_EQ(readFile(work / "SETUP.INI"), typed);
        EXPECT_EQ(readFile(work / "NAME.INI"), kNameIni);
        EXPECT_EQ(readFile(work / "trace.log"), "") << "no modem, no bytes";
        EXPECT_EQ(withoutStamps(readFile(work / "errlog.txt")), kNoModemLine) << "the modem's notice, once";
        EXPECT_FALSE(std::filesystem::exists(runtime / "RINGVANE")) << "the socket goes with the program";
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(work.path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"NAME.INI", "SETUP.INI", "errlog.txt", "trace.log"}))
            << "nothing else left behind, no half-written copy of SETUP.INI";
    }
}

// A second copy started while one runs shows the running one and ends, touching no file; two
// copies started at the same moment leave exactly one running.
TEST(Program, OnlyOneCopyRunsAtATime) {
    TempDir work(false), home(false), runtime(false), out(false);
    chmod(runtime.path().c_str(), 0700);
    writeFile(work / "SETUP.INI", kSetupIni);
    writeFile(work / "NAME.INI", kNameIni);
    ChildProcess first = startProgram(work.path(), home.path(), runtime.path());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForFile(runtime / "RINGVANE", 20s)) << "the first copy serves its socket";
    ASSERT_TRUE(waitForFile(work / "errlog.txt", 20s)) << "the first copy found no modem";
    const auto setupTime = std::filesystem::last_write_time(work / "SETUP.INI");

    ChildSetup setup;
    setup.workDir = work.path();
    setup.output = out / "second.txt";
    setup.environment = environmentWith({"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path().string(),
                                         "XDG_RUNTIME_DIR=" + runtime.path().string(), "TZ=UTC"},
                                        {"DISPLAY"});
    ChildProcess second(programPath("ringvane"), {}, setup);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(20s), 0);
    EXPECT_EQ(readFile(out / "second.txt"), "Ringvane is already running; its window was brought forward.\n");
    EXPECT_EQ(std::filesystem::last_write_time(work / "SETUP.INI"), setupTime) << "the second copy wrote nothing";
    EXPECT_EQ(withoutStamps(readFile(work / "errlog.txt")), kNoModemLine) << "the first copy's notice alone";
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    ASSERT_EQ(first.waitForExit(30s), 0);

    // Two at once, each in a folder of its own but for the same user.
    TempDir workA(false), workB(false);
    ChildProcess a = startProgram(workA.path(), home.path(), runtime.path());
    ChildProcess b = startProgram(workB.path(), home.path(), runtime.path());
    ASSERT_TRUE(a.started() && b.started());
    ASSERT_TRUE(test::eventually([&] { return !a.running() || !b.running(); }, 20s));
    const bool aRuns = a.running();
    ChildProcess& survivor = aRuns ? a : b;
    ChildProcess& ended = aRuns ? b : a;
    EXPECT_EQ(ended.waitForExit(5s), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(survivor.running()) << "one copy goes on";
    survivor.signal(SIGTERM);
    EXPECT_EQ(survivor.waitForExit(30s), 0);
    EXPECT_TRUE(std::filesystem::exists((aRuns ? workA : workB) / "SETUP.INI")) << "the copy that ran saved";
    EXPECT_TRUE(std::filesystem::is_empty((aRuns ? workB : workA).path())) << "the other touched nothing";
}

// Answers that need no window: each ends at once, says what it says, and leaves the working folder
// as it found it (no SETUP.INI written, nothing created).
TEST(Program, CommandLineAnswersWithoutStartingAnything) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool withDisplay;
        int status;
        std::string outputStart;
    } cases[] = {
        {"help", {"--help"}, true, 0, "Usage: ringvane [trace] [--folder DIR] [--help] [--version] [Qt options]\n"},
        {"version", {"--version"}, true, 0, "Ringvane "},
        {"an unknown option", {"trace", "--bogus"}, true, 2, "ringvane: unknown option '--bogus'\nUsage: ringvane"},
        {"--folder without its folder", {"--folder"}, true, 2,
         "ringvane: option '--folder' needs a folder\nUsage: ringvane"},
        {"a folder that cannot be made", {"--folder", "/proc/self/no/such"}, true, 1,
         "ringvane: cannot work in the folder /proc/self/no/such: no such file or directory\n"},
        {"no display", {"trace"}, false, 1,
         "ringvane: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "to run without one: QT_QPA_PLATFORM=offscreen ringvane\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work(false), home(false), runtime(false), out(false);
        chmod(runtime.path().c_str(), 0700);
        ChildSetup setup;
        setup.workDir = work.path();
        setup.output = out / "output.txt";
        std::vector<std::string> set{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + runtime.path().string()};
        std::vector<std::string> drop{"DISPLAY", "WAYLAND_DISPLAY"};
        if (c.withDisplay) set.push_back("QT_QPA_PLATFORM=offscreen");
        else drop.push_back("QT_QPA_PLATFORM");
        setup.environment = environmentWith(set, drop);
        ChildProcess program(programPath("ringvane"), c.args, setup);
        ASSERT_TRUE(program.started());
        ASSERT_EQ(program.waitForExit(20s), c.status);
        const std::string output = readFile(out / "output.txt");
        EXPECT_EQ(output.substr(0, c.outputStart.size()), c.outputStart) << output;
        EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "nothing written in the working folder";
    }
}

}  // namespace
}  // namespace rv
