// `cmake --install` of this build into a temporary prefix: the programs, the desktop entries and
// the icon land where a desktop finds them, and the installed desktop entry starts the monitor in
// its own folder.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::ChildSetup;
using test::readFile;
using test::TempDir;

constexpr auto kPatience = 60s;
const fs::path kSource = RINGVANE_SOURCE_DIR;
const fs::path kDesktopEntry = "share/applications/ringvane.desktop";
const fs::path kIcon = "share/icons/hicolor/scalable/apps/ringvane.svg";

// Runs `program` with `args` to its end; the exit status, and its output in `*output`.
int run(const std::string& program, const std::vector<std::string>& args, const fs::path& scratch,
        std::string* output = nullptr, const std::vector<std::string>& environment = {}) {
    const fs::path out = scratch / "run.out";
    fs::remove(out);
    ChildProcess child(program, args, ChildSetup{{}, environment, out, false});
    const int status = child.waitForExit(kPatience);
    if (output) *output = readFile(out);
    return status;
}

// Installs this build under `prefix`; true when cmake reports success.
bool install(const fs::path& prefix, const fs::path& scratch, std::string* output) {
    return run(RINGVANE_CMAKE, {"--install", RINGVANE_BINARY_DIR, "--prefix", prefix.string()}, scratch,
               output) == 0;
}

// The value of `key` in a desktop entry's text.
std::string valueOf(const std::string& entry, const std::string& key) {
    const std::string start = key + "=";
    std::size_t at = entry.starts_with(start) ? 0 : entry.find("\n" + start);
    if (at == std::string::npos) return {};
    if (at > 0) ++at;
    at += start.size();
    return entry.substr(at, entry.find('\n', at) - at);
}

// The arguments an Exec value stands for, by the desktop entry rules: first the value's own escapes
// (\s \n \t \r \\), then a split at blanks, where a double-quoted argument keeps its blanks and \" \`
// \$ \\ inside it stand for the character. Field codes are not expanded.
std::vector<std::string> execArguments(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        constexpr std::string_view kFrom = "sntr\\", kTo = " \n\t\r\\";
        const std::size_t k = kFrom.find(next);
        if (k == std::string_view::npos) text += '\\';
        text += k == std::string_view::npos ? next : kTo[k];
    }
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < text.size()) current += text[++i];
            else current += c;
        } else if (c == ' ') {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"') quoted = true;
            else current += c;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

// The file `name` would run as from the directories of `path`, a PATH value.
std::string lookUp(const std::string& name, const std::string& path) {
    std::size_t from = 0;
    for (;;) {
        std::size_t colon = path.find(':', from);
        fs::path candidate = fs::path(path.substr(from, colon - from)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string::npos) return {};
        from = colon + 1;
    }
}

TEST(Install, PutsTheProgramsTheDesktopEntriesAndTheIconInPlace) {
    TempDir prefix(false), scratch(false);
    std::string output;
    ASSERT_TRUE(install(prefix.path(), scratch.path(), &output)) << output;

    for (const char* program : {"bin/ringvane", "bin/ringvane-lend", "bin/ringvane-paged", "bin/ringvane-modemsim",
                                "bin/ringvane-import", "sbin/ringvaned"}) {
        const fs::path installed = prefix / program;
        EXPECT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_EQ(::access(installed.c_str(), X_OK), 0) << installed << " can be run";
    }
    std::string entry = readFile(kSource / "resources/ringvane.desktop.in");
    const std::string placeholder = "@RINGVANE_BINARY@";
    entry.replace(entry.find(placeholder), placeholder.size(), (prefix / "bin/ringvane").string());
    EXPECT_EQ(readFile(prefix.path() / kDesktopEntry), entry) << "the entry names the installed binary whole";
    EXPECT_EQ(readFile(prefix.path() / "share/ringvane/autostart/ringvane.desktop"), entry)
        << "the start at login, for ~/.config/autostart";
    EXPECT_EQ(readFile(prefix.path() / kIcon), readFile(kSource / "resources/ringvane.svg"));

    const std::string validate = lookUp("desktop-file-validate", "/usr/bin:/bin");
    ASSERT_FALSE(validate.empty()) << "desktop-file-validate, of the package desktop-file-utils";
    std::string verdict;
    EXPECT_EQ(run(validate, {(prefix.path() / kDesktopEntry).string()}, scratch.path(), &verdict), 0);
    EXPECT_EQ(verdict, "") << "not even a hint";

    // An installed program runs from its new place.
    std::string usage;
    EXPECT_EQ(run((prefix / "bin/ringvane-modemsim").string(), {"--help"}, scratch.path(), &usage), 0);
    EXPECT_TRUE(usage.starts_with("Usage: ringvane-modemsim --link PATH")) << usage;
}

TEST(Install, TheDesktopEntryStartsTheMonitorInItsOwnFolderMadeOnFirstStart) {
    TempDir prefix(false);
    std::string output;
    {
        TempDir scratch(false);
        ASSERT_TRUE(install(prefix.path(), scratch.path(), &output)) << output;
    }
    const std::vector<std::string> args = execArguments(valueOf(readFile(prefix.path() / kDesktopEntry), "Exec"));
    ASSERT_FALSE(args.empty());
    // The installed bin/ is not on the desktop's PATH: the entry names the binary by its full path.
    const std::string path = "/usr/bin:/bin";
    const std::string program = lookUp(args.front(), path);
    ASSERT_FALSE(program.empty()) << args.front();

    // The folder is $XDG_DATA_HOME/ringvane, and ~/.local/share/ringvane where that is not set.
    struct Case {
        const char* name;
        std::string dataHome;  // relative to HOME; empty: not set
        std::string folder;    // relative to HOME
    } cases[] = {
        {"without XDG_DATA_HOME", "", ".local/share/ringvane"},
        {"with XDG_DATA_HOME", "data home", "data home/ringvane"},
    };
    for (const Case& c : cases) {
        TempDir scratch(false), home(false), runtime(false);
        ::chmod(runtime.path().c_str(), 0700);
        std::vector<std::string> set = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path().string(),
                                        "XDG_RUNTIME_DIR=" + runtime.path().string(), "PATH=" + path};
        if (!c.dataHome.empty()) set.push_back("XDG_DATA_HOME=" + (home / c.dataHome).string());
        // As a desktop starts it: from some other folder.
        ChildSetup setup;
        setup.workDir = scratch.path();
        setup.environment = test::environmentWith(set, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME"});
        setup.output = scratch / "monitor.out";
        ChildProcess monitor(program, std::vector<std::string>(args.begin() + 1, args.end()), setup);
        ASSERT_TRUE(monitor.started()) << c.name;
        // Its workers run (the control socket is served) even while the box about the modem waits for
        // a click.
        ASSERT_TRUE(test::waitForFile(runtime / "RINGVANE", kPatience)) << c.name << readFile(scratch / "monitor.out");
        monitor.signal(SIGTERM);
        ASSERT_EQ(monitor.waitForExit(kPatience), 0) << c.name << readFile(scratch / "monitor.out");

        const fs::path folder = home / c.folder;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"SETUP.INI", "errlog.txt"})) << c.name << ": in the monitor's folder";
        // No start-up error for the files a first start lacks; the one thing said is what the user
        // must set.
        const std::string errlog = readFile(folder / "errlog.txt");
        EXPECT_EQ(errlog.substr(std::min<std::size_t>(16, errlog.size())),
                  "Cannot enable caller ID: no modem port is set. Close Ringvane and set Port in SETUP.INI (which it "
                  "writes when it closes), for example Port = \"ttyACM0\".\n")
            << c.name;
        EXPECT_FALSE(fs::exists(scratch / "SETUP.INI")) << c.name;
        EXPECT_FALSE(fs::exists(home / "SETUP.INI")) << c.name;
    }
}

}  // namespace
}  // namespace rv
