// Starts build/ringvane itself, offscreen, in a prepared working directory, ends it with a
// termination signal and reads what it left behind.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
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
const std::string kSetupIni =
    "MainWinPosition\t= 120 300 640 200 Open\n"
    "ViewWinPosition\t= 780 300 320 240 Open\n"
    "ModemType\t\t= ZyXel\n"
    "StretchPicture\t\t= Enabled\n"
    "ModemInitString\t= \"AT\"\n"
    "SaveNamesOnExit\t= Disabled\n"
    "Port\t\t\t= \"absent/modem\"\n"
    "Baud\t\t\t= 1200\n"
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
    "PageFromTo\t\t= Tuesday 18:00 23:30\n"
    "PageWho\t\t= \"\"\n"
    "RingWav\t\t= \"ring1.wav\"\n";

const std::string kNameIni =
    "[Smith, John]\n"
    "PhoneNumber\t\t= \"555????\"\n"
    "MatchName\t\t= \"SMITH\"\n"
    "BmpFile\t\t= \"smith.bmp\"\n"
    "ClosePort\t\t= Disabled\n"
    "PrgRun\t\t\t= \"\"\n"
    "BlockCall\t\t= Disabled\n"
    "\n"
    "; kept as typed: NAME.INI is not saved at exit\n";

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
        // As a user might have typed it: the program writes it back in its own layout.
        writeFile(work / "SETUP.INI", "; my settings\nBaud = 1200\n" + kSetupIni + "\n\n");
        writeFile(work / "NAME.INI", kNameIni);
        // Started with "trace": trace.log appears once the windows stand, just before the workers
        // start, which tells the test that the program is up.
        ChildProcess program = startProgram(work.path(), home.path(), runtime.path());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitForFile(work / "trace.log", 20s));
        ASSERT_TRUE(waitForFile(runtime / "RINGVANE", 20s)) << "the control socket is served";

        program.signal(number);
        ASSERT_EQ(program.waitForExit(30s), 0);

        EXPECT_EQ(readFile(work / "SETUP.INI"), kSetupIni);
        EXPECT_EQ(readFile(work / "NAME.INI"), kNameIni);
        EXPECT_EQ(readFile(work / "trace.log"), "") << "no modem, no bytes";
        EXPECT_FALSE(std::filesystem::exists(runtime / "RINGVANE")) << "the socket goes with the program";
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(work.path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"NAME.INI", "SETUP.INI", "trace.log"}))
            << "nothing else left behind, no half-written copy of SETUP.INI";
    }
}

}  // namespace
}  // namespace rv
