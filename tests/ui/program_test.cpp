// Starts build/ringvane itself, offscreen, in a prepared working directory, ends it with a
// termination signal and reads what it left behind.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace rv {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::TempDir;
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

class Program {
public:
    Program(const std::filesystem::path& workDir, const std::filesystem::path& home,
            const std::filesystem::path& runtime) {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + runtime.string(), "TZ=UTC"};
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (v.starts_with("QT_QPA_PLATFORM=") || v.starts_with("HOME=") ||
                v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("DISPLAY=") || v.starts_with("TZ="))
                continue;
            env.emplace_back(v);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string program = std::string(RINGVANE_BINARY_DIR) + "/ringvane";
        std::string arg0 = "ringvane", arg1 = "trace";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(workDir);
        int rc = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data());
        std::filesystem::current_path(previous);
        if (rc != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int number) { kill(pid_, number); }

    // The exit status, or -1 when it has not ended within the limit.
    int waitForExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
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
        Program program(work.path(), home.path(), runtime.path());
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
