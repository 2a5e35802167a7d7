// ringvaned, the monitor without a window, as a service manager runs it: no DISPLAY, no session bus,
// no Qt platform, the simulated modem on the line and a real mosquitto broker. Each call is logged,
// published and printed on standard error; SIGHUP reads NAME.INI again; SIGTERM and SIGINT write the
// files the desktop program's File > Exit writes.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "config/file_update.h"
#include "e2e/e2e_support.h"
#include "mosquitto_broker.h"
#include "state/app_state.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

const std::string kStartLine = "Ringvane " RINGVANE_VERSION " monitors in ";

// ringvaned in the site's working directory, its standard output and error in one file; ended with
// SIGKILL by its destructor if a test left it running.
class Service {
public:
    explicit Service(const ProgramSite& site, const std::vector<std::string>& args = {},
                     const std::vector<std::string>& environment = {},
                     const std::string& outputName = "ringvaned.out")
        : output_(prepared(site.home() / outputName)),
          process_(test::programPath("ringvaned"), args,
                   test::ChildSetup{site.work(), serviceEnvironment(site, environment), output_}) {}

    test::ChildProcess& process() { return process_; }
    const fs::path& outputFile() const { return output_; }
    std::string output() const { return readFile(output_); }
    bool waitForOutput(const std::string& text, int times = 1) const {
        return waitUntil(kPatience, [&] { return occurrences(output(), text) >= times; });
    }
    // Ends it as a service manager does; its exit status.
    int stop(int signalNumber = SIGTERM) {
        process_.signal(signalNumber);
        return process_.waitForExit(kPatience);
    }

private:
    // The output file exists before the program starts, so that a test can name it by its inode.
    static fs::path prepared(const fs::path& file) {
        test::writeFile(file, "");
        return file;
    }
    // What a system service has: a HOME, a runtime folder, no display, no session bus, no Qt.
    static std::vector<std::string> serviceEnvironment(const ProgramSite& site,
                                                       std::vector<std::string> set) {
        set.push_back("HOME=" + site.home().string());
        set.push_back("XDG_RUNTIME_DIR=" + site.runtime().string());
        set.push_back("TZ=UTC");
        return test::environmentWith(set, {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                           "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "JOURNAL_STREAM"});
    }

    fs::path output_;
    test::ChildProcess process_;
};

// ringvaned on the simulated modem of a site whose files are written.
struct ServiceOnModem {
    explicit ServiceOnModem(const ProgramSite& site)
        : modem(site), service(site), log(site.work() / "log.txt") {}
    // The modem is there and ringvaned has set it up.
    bool ready() { return modem.ready() && modem.waitForReceived(kInitBytes); }
    // Plays a call script and waits until log.txt has `lines` lines.
    bool call(const std::string& fixtureName, int lines) {
        return modem.play(fixtureName) &&
               waitUntil(kPatience, [&] { return occurrences(readFile(log), "\n") >= lines; });
    }

    SimulatedModem modem;
    Service service;
    fs::path log;
};

std::string modemSetup(const std::string& more = "") {
    return "Port\t\t\t= \"./modem\"\n"
           "LockDir\t\t= \".\"\n"
           "ModemInitString\t= \"AT\"\n"
           "Pager\t\t\t= Disabled\n" +
           more;
}

// The time stamp each line of `text` starts with, taken off: lines of log.txt ("12/16 15:40 ") or
// errlog.txt ("12-16-26 15:40  ") as `layout` says, from `from` to now.
std::string withoutStamps(const std::string& text, const char* layout, std::time_t from) {
    const std::vector<std::string> stamps = stampsBetween(layout, from, std::time(nullptr));
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const std::string stamp = stampOf(line, stamps);
        out += (line.starts_with(stamp) ? line.substr(stamp.size()) : line) + "\n";
    }
    return out;
}

constexpr const char* kErrlogStamp = "%m-%d-%y %H:%M  ";

// What errlog.txt says of a monitor with no Port, after its time stamp.
const std::string kNoPortLine =
    "Cannot enable caller ID: no modem port is set. Close Ringvane and set Port in SETUP.INI (which it "
    "writes when it closes), for example Port = \"ttyACM0\".\n";

std::vector<std::string> sortedLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Service, LogsPublishesAndPrintsEveryCallWithoutADisplayOrASessionBus) {
    test::Broker broker;
    ASSERT_TRUE(broker.ready()) << broker.log();
    ProgramSite site;
    site.write("SETUP.INI", modemSetup("MqttBroker\t\t= \"" + broker.url() + "\"\nMqttRetryMax\t= 1\n"));
    site.write("NAME.INI",
               "[Doe, John]\nPhoneNumber\t\t= \"5550142\"\n\n"
               "[Sales line]\nPhoneNumber\t\t= \"800???????\"\nBlockCall\t\t= Enabled\n");
    test::Subscriber calls(broker, "call-reader", "ringvane/call", 2, 60);
    ASSERT_TRUE(broker.waitForSubscriber("call-reader", "ringvane/call")) << broker.log();
    ServiceOnModem box(site);
    Service& service = box.service;
    ASSERT_TRUE(box.ready()) << service.output();

    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(box.call("listed_call.txt", 1)) << service.output();
    ASSERT_TRUE(box.call("blocked_call.txt", 2)) << service.output();

    EXPECT_EQ(withoutStamps(readFile(box.log), kLogStamp, from),
              "Doe, John          5550142    DOE JOHN\n"
              "Sales line         8005550123 SALES(Call Blocked)\n");
    const std::string published = calls.result();
    EXPECT_EQ(occurrences(published, "ringvane/call {"), 2) << published;
    const char* kCalls[] = {
        R"("number":"5550142","name":"DOE JOHN","directory_name":"Doe, John","blocked":false)",
        R"("number":"8005550123","name":"SALES","directory_name":"Sales line","blocked":true)",
    };
    for (const char* call : kCalls) EXPECT_EQ(occurrences(published, call), 1) << published;

    ASSERT_EQ(service.stop(), 0) << service.output();
    // Standard error says where it works, then each call's line as log.txt has it, and nothing else:
    // no word from Qt, X, D-Bus or ALSA.
    EXPECT_EQ(service.output(), kStartLine + site.work().string() + "\n" + readFile(box.log));
    EXPECT_EQ(readFile(site.work() / "errlog.txt"), "");
}

TEST(Service, SighupReadsNameIniAgainAndSaysWhatItFound) {
    ProgramSite site;
    site.write("SETUP.INI", modemSetup());
    site.write("NAME.INI", "[Doe, John]\nPhoneNumber\t\t= \"5550142\"\n");
    ServiceOnModem box(site);
    Service& service = box.service;
    ASSERT_TRUE(box.ready()) << service.output();
    const std::time_t from = std::time(nullptr);
    ASSERT_TRUE(box.call("unlisted_named_call.txt", 1)) << service.output();

    // Richard Roe is listed now, John Doe no longer; a setting among the entries is not applied.
    site.write("NAME.INI", "[Roe, Richard]\nPhoneNumber\t\t= \"5550199\"\nPager\t\t= Enabled\n");
    service.process().signal(SIGHUP);
    ASSERT_TRUE(service.waitForOutput("NAME.INI read again: 1 caller\n")) << service.output();
    // Callers one after the other in the same call (call waiting): each a line of its own, looked up
    // in the directory read last.
    ASSERT_TRUE(box.call("listed_call.txt", 2)) << service.output();
    ASSERT_TRUE(box.call("unlisted_named_call.txt", 3)) << service.output();
    ASSERT_TRUE(service.process().running()) << "SIGHUP does not end it";
    ASSERT_EQ(service.stop(), 0) << service.output();

    const std::string logText = readFile(box.log);
    EXPECT_EQ(withoutStamps(logText, kLogStamp, from),
              std::string(19, ' ') + "5550199    ROE RICHARD\n" +   //
                  std::string(19, ' ') + "5550142    DOE JOHN\n" +  //
                  "Roe, Richard       5550199    ROE RICHARD\n");
    const std::string errlog = readFile(site.work() / "errlog.txt");
    EXPECT_EQ(withoutStamps(errlog, kErrlogStamp, from),
              "File: 'NAME.INI'  Setting Pager in line - 3 is not applied while Ringvane runs\n");
    const std::size_t firstLine = logText.find('\n') + 1;
    const std::string said = kStartLine + site.work().string() + "\n" + logText.substr(0, firstLine) +
                             errlog + "NAME.INI read again: 1 caller\n" + logText.substr(firstLine);
    EXPECT_EQ(service.output(), said) << "each line in the order it was written";
}

// What the desktop program's File > Exit writes for the files a monitor started with: the writers
// the shut-down runs, over what the reader made of the files.
struct WrittenAtExit {
    std::string setup, names;
};

// The files as the window's exit leaves them: read at start-up as it reads them, and saved as its
// shut-down saves them (app/startup.h: shutDownCore), with nothing changed meanwhile.
WrittenAtExit writtenAtExit(const std::string& setupText, const std::string& namesText) {
    test::TempDir scratch;
    test::writeFile(scratch / kSetupFile, setupText);
    test::writeFile(scratch / kNameFile, namesText);
    auto state = std::make_unique<AppState>();
    readConfigFile(*state, kSetupFile);
    noteSettingsInFile(*state);
    readConfigFile(*state, kNameFile);
    saveSettingChanges(*state);
    if (state->flags.test(flag::saveNamesOnExit)) saveNamesAtExit(*state);
    return {readFile(scratch / kSetupFile), readFile(scratch / kNameFile)};
}

TEST(Service, SigtermAndSigintWriteTheFilesAsTheWindowsExitDoes) {
    // Written by hand: comments, blank lines, keys in an order of their own and in other letter case.
    const std::string setup =
        "; the box in the cupboard\n"
        "mqtttopic = \"hall\"\n\n"
        "Port = \"\"\n"
        "SaveNamesOnExit = Enabled   ; NAME.INI too\n"
        "Baud = 2400\n"
        "PageTime = Monday 8:05\n"
        "RingWav = \"ring1.wav\"\n";
    const std::string names =
        "; callers\n[Doe, John]\nphonenumber=\"5550142\"\nWaveFile = \"john.wav\"\n\n"
        "[Roe, Richard]\nMatchName = \"ROE\"\n";
    const WrittenAtExit expected = writtenAtExit(setup, names);
    // Nothing changed while it ran, so the exit keeps both files as they were typed.
    ASSERT_EQ(expected.setup, setup);
    ASSERT_EQ(expected.names, names);

    for (int signalNumber : {SIGTERM, SIGINT}) {
        ProgramSite site;
        site.write("SETUP.INI", setup);
        site.write("NAME.INI", names);
        Service service(site);
        ASSERT_TRUE(test::waitForFile(site.socket("RINGVANE"), kPatience)) << service.output();
        ASSERT_EQ(service.stop(signalNumber), 0) << strsignal(signalNumber) << ": " << service.output();
        EXPECT_EQ(readFile(site.work() / "SETUP.INI"), expected.setup) << strsignal(signalNumber);
        EXPECT_EQ(readFile(site.work() / "NAME.INI"), expected.names) << strsignal(signalNumber);
        EXPECT_FALSE(fs::exists(site.socket("RINGVANE"))) << "the control socket is gone";
    }
}

TEST(Service, StartupErrorsAndEveryErrlogLineReachStandardError) {
    ProgramSite site;
    site.write("SETUP.INI", "Port = \"\"\nBaud = fast\n");
    const std::time_t from = std::time(nullptr);
    Service service(site);
    ASSERT_TRUE(service.waitForOutput("Cannot enable caller ID")) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    const std::string errlog = readFile(site.work() / "errlog.txt");
    EXPECT_EQ(withoutStamps(errlog, kErrlogStamp, from),
              "File: 'SETUP.INI'  Syntax error (fast) in line - 2: expected Baud = a number\n" + kNoPortLine);
    // The modem thread's line and the start-up notice come from two threads: their order is not
    // fixed.
    const std::string expected = errlog + kStartLine + site.work().string() + "\n" +
                                 "There were startup errors. Check errlog.txt.\n";
    EXPECT_EQ(sortedLines(service.output()), sortedLines(expected));
}

TEST(Service, UnderSystemdEachLineCarriesItsPriorityForTheJournal) {
    ProgramSite site;
    site.write("SETUP.INI", "Port = \"\"\n");
    test::writeFile(site.home() / "ringvaned.out", "");
    struct stat st {};
    ASSERT_EQ(::stat((site.home() / "ringvaned.out").c_str(), &st), 0);
    const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::time_t from = std::time(nullptr);
    Service service(site, {}, {"JOURNAL_STREAM=" + stream});
    ASSERT_TRUE(service.waitForOutput("Cannot enable caller ID")) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    // The lines as the files have them (errlog.txt's with its time stamp), each behind its priority.
    const std::string errlog = readFile(site.work() / "errlog.txt");
    EXPECT_EQ(withoutStamps(errlog, kErrlogStamp, from), kNoPortLine);
    EXPECT_EQ(service.output(), "<6>" + kStartLine + site.work().string() + "\n<4>" + errlog);
}

TEST(Service, FolderOptionWorksInItsFolderAndMakesItOnTheFirstStart) {
    ProgramSite site;
    const fs::path folder = site.home() / ".local/state/ringvane";
    Service service(site, {"--folder", folder.string()});
    ASSERT_TRUE(test::waitForFile(site.socket("RINGVANE"), kPatience)) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "closed to others: the call log says who called";
    EXPECT_TRUE(fs::exists(folder / "SETUP.INI"));
    EXPECT_TRUE(fs::exists(folder / "errlog.txt"));
    EXPECT_FALSE(fs::exists(site.work() / "SETUP.INI")) << "nothing in the folder it was started in";
    EXPECT_TRUE(service.output().starts_with(kStartLine + folder.string() + "\n")) << service.output();
}

TEST(Service, ASecondCopyForTheSameUserEndsAndSaysWhy) {
    ProgramSite site;
    Service first(site);
    ASSERT_TRUE(test::waitForFile(site.socket("RINGVANE"), kPatience)) << first.output();
    ProgramSite elsewhere;
    Service second(site, {"--folder", elsewhere.work().string()}, {}, "second.out");
    EXPECT_EQ(second.process().waitForExit(kPatience), 1);
    EXPECT_EQ(second.output(), "Ringvane already runs as this user (it holds " +
                                   site.socket("RINGVANE.lock").string() + "); this copy ends\n");
    EXPECT_TRUE(first.process().running());
    EXPECT_EQ(first.stop(), 0) << first.output();
}

}  // namespace
}  // namespace rv::e2e
