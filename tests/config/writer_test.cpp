#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "config/file_io.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "state/text.h"
#include "setup_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace rv {
namespace {

const std::string kOldFile = "Baud = 1200\n; the user's own file\n";

// SETUP.INI as a monitor that read no configuration file writes it.
const std::string kStartUpSetup = test::setupFile();

std::string fixture(const char* name) { return test::readFile(fs::path(RINGVANE_FIXTURES) / "config" / name); }

// The start-up file with `lines` standing where the schedule goes.
std::string startUpWithSchedule(const std::string& lines) {
    std::string s = kStartUpSetup;
    const std::string anchor = "PageDelay\t\t= 0\n";
    s.insert(s.find(anchor) + anchor.size(), lines);
    return s;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Writers, StartUpValuesWithoutAnyFile) {
    test::TempDir dir;
    AppState state;
    EXPECT_EQ(writeSetupFile(state), 0);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), kStartUpSetup);
}

TEST(Writers, EmptyDirectoryGivesEmptyNameFile) {
    test::TempDir dir;
    AppState state;
    EXPECT_EQ(writeNameFile(state), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "NAME.INI"));
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), "");
}

// The files as the writers lay them out read back and write out byte for byte the same, also when
// the file read had CR LF line ends.
TEST(Writers, ExamplesReadAndWriteBackUnchanged) {
    const std::string setup = test::setupFile(test::joined({
        test::kExampleSite,
        {{"SaveNamesOnExit", "Enabled"}},
        test::kExampleWeek,
        {{"RingWav", "\"ring1.wav\""}, {"RingWav", "\"ring2.wav\""}},
    }));
    struct Case {
        const char* name;
        std::string expected;
        const char* fileName;
        int (*write)(const AppState&, const char*);
    } cases[] = {
        {"SETUP.INI", setup, "SETUP.INI", writeSetupFile},
        {"NAME.INI", fixture("name_example.ini"), "NAME.INI", writeNameFile},
    };
    for (const Case& c : cases) {
        const std::string& expected = c.expected;
        ASSERT_FALSE(expected.empty()) << c.name;
        for (bool crlf : {false, true}) {
            test::TempDir dir;
            test::writeFile(dir / c.fileName, crlf ? test::withCrLf(expected) : expected);
            AppState state;
            EXPECT_EQ(readConfigFile(state, c.fileName), 0) << c.name << crlf;
            EXPECT_EQ(c.write(state, c.fileName), 0) << c.name << crlf;
            EXPECT_EQ(test::readFile(dir / c.fileName), expected) << c.name << (crlf ? " from CR LF" : "");
        }
    }
}

// However many entries NAME.INI holds, all of them are read and all are written back.
TEST(Writers, NameFileOfThousandsOfEntriesComesBackWhole) {
    std::string names;
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        names += "[Caller " + n + "]\nPhoneNumber\t\t= \"555" + n + "\"\nMatchName\t\t= \"NAME" + n +
                 "\"\nBmpFile\t\t= \"\"\nClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n";
    }
    test::TempDir dir;
    test::writeFile(dir / "NAME.INI", names);
    AppState state;
    ASSERT_EQ(readConfigFile(state, "NAME.INI"), 0);
    ASSERT_EQ(writeNameFile(state), 0);
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), names);
}

TEST(Writers, ScheduleComesBackOneLinePerDaySundayFirst) {
    test::TempDir dir;
    test::writeFile(dir / "SETUP.INI",
                    "PageFromTo = Fri 18:00 23:30\nPageTime = WeekDay 8:00\nPageClear = sun 0:00\nPageTime = Mon 7:5\n");
    AppState state;
    ASSERT_EQ(readConfigFile(state, "SETUP.INI"), 0);
    ASSERT_EQ(writeSetupFile(state), 0);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"),
              startUpWithSchedule("PageClear\t\t= Sunday 0:00\n"
                                  "PageTime\t\t= Monday 8:00\n"
                                  "PageTime\t\t= Monday 7:05\n"
                                  "PageTime\t\t= Tuesday 8:00\n"
                                  "PageTime\t\t= Wednesday 8:00\n"
                                  "PageTime\t\t= Thursday 8:00\n"
                                  "PageFromTo\t\t= Friday 18:00 23:30\n"));
}

// Values the reader takes but the usual files do not hold are spelled so that they read back the
// same: a window state without a name as its number, the other value words by their first keyword.
TEST(Writers, UnusualValuesSurviveReadAndWriteBack) {
    test::TempDir dir;
    test::writeFile(dir / "in.ini",
                    "MainWinPosition = -5 0 1 2 7\nViewWinPosition = 1 2 3 4 Zoomed\nModemType = zoom\n"
                    "Parity = mark\nStopBits = 1.5\nPageDelay = 42\nModemInitString = 'AT \"Q\"'\n");
    AppState state;
    ASSERT_EQ(readConfigFile(state, "in.ini"), 0);
    ASSERT_EQ(writeSetupFile(state), 0);
    std::string expected = kStartUpSetup;
    auto replace = [&](const std::string& from, const std::string& to) { expected.replace(expected.find(from), from.size(), to); };
    replace("MainWinPosition\t= 0 0 0 0 Closed", "MainWinPosition\t= -5 0 1 2 7");
    replace("ViewWinPosition\t= 0 0 0 0 Closed", "ViewWinPosition\t= 1 2 3 4 Open");
    replace("ModemType\t\t= Supra", "ModemType\t\t= zoom");
    replace("ModemInitString\t= \"\"", "ModemInitString\t= 'AT \"Q\"'");  // in single quotes, as it was read
    replace("Parity\t\t\t= None", "Parity\t\t\t= Mark");
    replace("StopBits\t\t= 1", "StopBits\t\t= 1.5");
    replace("PageDelay\t\t= 0", "PageDelay\t\t= 42");
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), expected);

    // Read back, the init string with its inner quotes too, and written again the same.
    AppState second;
    ASSERT_EQ(readConfigFile(second, "SETUP.INI"), 0);
    EXPECT_EQ(second.mainState, 7);
    EXPECT_EQ(second.modemType, 1);
    EXPECT_EQ(second.pageDelay, 42);
    EXPECT_STREQ(second.modemInit, "AT \"Q\"");
    ASSERT_EQ(writeSetupFile(second), 0);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), expected);
}

// ---------------------------------------------------------------------------------------------------
// The settings table, row by row: a value other than the start-up one, set through the row's
// binding, is written and read back unchanged, and no other setting moves. A new row is covered the
// moment it is added.

// A setting's value as the record holds it, looked at through the row's binding.
std::string valueOf(const AppState& s, const Setting& row) {
    switch (row.kind) {
    case SettingKind::Switch: return s.flags.test(row.flagBit) ? "on" : "off";
    case SettingKind::Number:
    case SettingKind::StopBits:
    case SettingKind::Choice: return std::to_string(s.*row.number);
    case SettingKind::Text: return "\"" + std::string(row.text.get(s)) + "\"";
    case SettingKind::Position: {
        const WindowPos& p = s.*row.position;
        std::string state = row.number ? std::to_string(s.*row.number) : (s.*row.shown).load() ? "shown" : "hidden";
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.cx) + " " +
               std::to_string(p.cy) + " " + state;
    }
    }
    return "?";
}

std::string everySetting(const AppState& s) {
    std::string out;
    for (const Setting& row : kSettings) out += std::string(row.key) + "=" + valueOf(s, row) + "\n";
    return out;
}

// Gives `row` a value other than its start-up one, at the edges of what the format holds.
void setOtherValue(AppState& s, const Setting& row) {
    switch (row.kind) {
    case SettingKind::Switch: s.flags.assign(row.flagBit, row.start == 0); break;
    case SettingKind::Number: s.*row.number = row.start == INT32_MIN ? INT32_MAX : INT32_MIN; break;
    case SettingKind::StopBits:
    case SettingKind::Choice:
        s.*row.number = row.choices.back().value != row.start ? row.choices.back().value : row.choices.front().value;
        break;
    case SettingKind::Text: {
        // Blanks, an equals sign, a semicolon, a double quote and, at the cut, a two-byte character.
        std::string text = "say \"hi\" = ; ";
        while (text.size() < 200) text += "\xC3\xA9";
        row.text.set(s, text);
        break;
    }
    case SettingKind::Position:
        s.*row.position = WindowPos{-5, 10, 300, 200};
        if (row.number) s.*row.number = 7;  // a window state without a name
        else (s.*row.shown).store(true);
        break;
    }
}

TEST(SettingsTable, EveryRowSurvivesWriteAndReadBack) {
    const AppState fresh;
    for (const Setting& row : kSettings) {
        SCOPED_TRACE(std::string(row.key));
        test::TempDir dir;
        AppState state;
        setOtherValue(state, row);
        ASSERT_NE(valueOf(state, row), valueOf(fresh, row));
        // No other row binds what this one does.
        for (const Setting& other : kSettings) {
            if (&other == &row) continue;
            EXPECT_EQ(valueOf(state, other), valueOf(fresh, other)) << other.key;
        }
        ASSERT_EQ(writeSetupFile(state), 0);
        AppState back;
        EXPECT_EQ(readConfigFile(back, "SETUP.INI"), 0);
        EXPECT_EQ(everySetting(back), everySetting(state));
        EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt"));
    }
}

// A row written only when changed is left out of SETUP.INI at its start-up value and written once it
// holds another.
TEST(SettingsTable, RowsWrittenWhenChangedAppearOnlyWithAnotherValue) {
    for (const Setting& row : kSettings) {
        if (!row.writtenWhenChanged) continue;
        SCOPED_TRACE(std::string(row.key));
        test::TempDir dir;
        const std::string start = std::string("\n") + std::string(row.key) + "\t";
        AppState state;
        ASSERT_EQ(writeSetupFile(state), 0);
        EXPECT_EQ(("\n" + test::readFile(dir / "SETUP.INI")).find(start), std::string::npos);
        setOtherValue(state, row);
        ASSERT_EQ(writeSetupFile(state), 0);
        EXPECT_NE(("\n" + test::readFile(dir / "SETUP.INI")).find(start), std::string::npos);
    }
}

TEST(Writers, ReplacesTheOldFileKeepingItsPermissions) {
    test::TempDir dir;
    test::writeFile(dir / "SETUP.INI", "; old settings, longer than nothing\nBaud = 1200\n");
    ::chmod((dir / "SETUP.INI").c_str(), 0640);
    AppState state;
    ASSERT_EQ(writeSetupFile(state), 0);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), kStartUpSetup);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "SETUP.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"SETUP.INI"});
}

TEST(Writers, SymbolicLinkKeepsPointingAtTheReplacedFile) {
    test::TempDir dir;
    fs::create_directory(dir / "real");
    test::writeFile(dir / "real" / "setup.ini", "old\n");
    fs::create_symlink("real/setup.ini", dir / "SETUP.INI");
    AppState state;
    ASSERT_EQ(writeSetupFile(state), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "SETUP.INI"));
    EXPECT_EQ(test::readFile(dir / "real" / "setup.ini"), kStartUpSetup);
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{"setup.ini"});
}

// A text holding a double quote is written between single quotes; one holding both quote marks or a
// line end (which only a program, not a file read, can put there) has no spelling that reads back the
// same, nor has an entry name holding a blank before a ']'. Such a write is refused: result 1, the old
// file kept byte for byte, and one line in errlog.txt naming the value.
TEST(Writers, ValueTheFileCannotHoldKeepsTheOldFile) {
    pinWallClockForTesting(test::fixedMoment());
    NameEntry plain;
    setText(plain.name, "Plain");
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        const char* file;
        std::string errlog;
    } cases[] = {
        {"a setting with both quote marks", [](AppState& s) { setText(s.pageWho, "it's \"x\""); },
         "SETUP.INI", "PageWho holds both quote marks"},
        {"the third ring wave with both quote marks",
         [](AppState& s) {
             for (const char* w : {"a.wav", "b.wav", "\"c\" 'd'"})
                 setText(s.ringWaves[s.ringWaveCount++], w);
         },
         "SETUP.INI", "RingWav 3 holds both quote marks"},
        {"a setting with a line end", [](AppState& s) { setText(s.modemInit, "ATZ\nATE0"); },
         "SETUP.INI", "ModemInitString holds a line end"},
        {"a name with a line end",
         [&](AppState& s) {
             NameEntry e = plain;
             setText(e.name, "Two\nLines");
             appendEntries(s.directory, {plain, e});
         },
         "NAME.INI", "the name of entry 2 holds a line end"},
        {"an entry's text with both quote marks",
         [&](AppState& s) {
             NameEntry e = plain;
             setText(e.prgRun, "echo \"it's me\"");
             appendEntries(s.directory, {plain, e});
         },
         "NAME.INI", "PrgRun of entry 2 holds both quote marks"},
        {"a name with a blank before a closing bracket",
         [&](AppState& s) {
             NameEntry e = plain;
             setText(e.name, "Smith, John]");
             appendEntries(s.directory, {e});
         },
         "NAME.INI",
         "the name of entry 1 holds a ']' after a blank or another character that ends a word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeFile(dir / c.file, kOldFile);
        AppState state;
        c.set(state);
        const bool setup = std::string(c.file) == "SETUP.INI";
        EXPECT_EQ(setup ? writeSetupFile(state) : writeNameFile(state), 1);
        EXPECT_EQ(test::readFile(dir / c.file), kOldFile);
        EXPECT_EQ(test::readFile(dir / "errlog.txt"), "12-15-95 14:03  File: '" + std::string(c.file) +
                                                          "'  Not written: " + c.errlog +
                                                          ", which the file cannot hold; the old file is kept\n");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{c.file, "errlog.txt"}));
    }
    pinWallClockForTesting(0);
}

// A file that reads with errors holds lines no write from the record can give back: before it is
// replaced, it is kept byte for byte (CR LF line ends and all) as <name>.bak, and errlog.txt says
// so. A file without errors leaves no copy.
TEST(Writers, AFileWithErrorsIsKeptBeforeItIsReplaced) {
    pinWallClockForTesting(test::fixedMoment());
    struct Case {
        const char* name;
        const char* file;
        std::string old;
        bool kept;
    } cases[] = {
        {"an unclosed quote", "SETUP.INI", "Port = \"COM1\r\nBaud = 2400\r\n; mine\r\n", true},
        {"a key misspelt", "NAME.INI", "[A]\nPhoneNumbr = \"1\"\n", true},
        {"no errors", "SETUP.INI", "; mine\nBaud = 2400\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeFile(dir / c.file, c.old);
        AppState state;
        const bool setup = std::string(c.file) == "SETUP.INI";
        EXPECT_EQ(setup ? writeSetupFile(state) : writeNameFile(state), 0);
        EXPECT_EQ(test::readFile(dir / c.file), setup ? kStartUpSetup : "");
        const std::string backup = std::string(c.file) + ".bak";
        if (c.kept) {
            EXPECT_EQ(test::readFile(dir / backup), c.old);
            EXPECT_EQ(test::readFile(dir / "errlog.txt"),
                      "12-15-95 14:03  File: '" + std::string(c.file) +
                          "'  Holds errors: kept as it was in " + backup + " before it is written\n");
        } else {
            EXPECT_FALSE(fs::exists(dir / backup));
            EXPECT_EQ(test::readFile(dir / "errlog.txt"), "");
        }
    }
    pinWallClockForTesting(0);
}

// ---------------------------------------------------------------------------------------------------
// A write that cannot complete leaves the old file exactly as it was and no new file behind.

// Runs `work` in a child process, without root's rights when the test runs as root (root ignores
// permission bits). The child's exit code, or -1 when it could not drop its rights.
int inChild(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
    return WEXITSTATUS(status);
}

// Makes `dir` reachable for the unprivileged child and hands it `file`.
void shareWithChild(const test::TempDir& dir, const fs::path& file) {
    ::chmod(dir.path().c_str(), 0755);
    if (geteuid() == 0) {
        if (::chown(file.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << file;
    }
}

TEST(WritersAtomic, ReadOnlyDirectory) {
    test::TempDir dir;
    fs::create_directory(dir / "ro");
    const fs::path file = dir / "ro" / "SETUP.INI";
    test::writeFile(file, kOldFile);
    shareWithChild(dir, file);
    ::chmod((dir / "ro").c_str(), 0555);
    AppState state;
    int result = inChild([&] { return writeSetupFile(state, file.c_str()); });
    ::chmod((dir / "ro").c_str(), 0755);
    if (result < 0) GTEST_SKIP() << "cannot run the write without root's rights";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::readFile(file), kOldFile);
    EXPECT_EQ(filesIn(dir / "ro"), std::vector<std::string>{"SETUP.INI"});
}

TEST(WritersAtomic, ReadOnlyFileIsNotReplaced) {
    test::TempDir dir;
    const fs::path file = dir / "NAME.INI";
    test::writeFile(file, kOldFile);
    shareWithChild(dir, file);
    ::chmod(file.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);  // the directory itself is writable
    AppState state;
    int result = inChild([&] { return writeNameFile(state, file.c_str()); });
    if (result < 0) GTEST_SKIP() << "cannot run the write without root's rights";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::readFile(file), kOldFile);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"NAME.INI"});
}

// A full disk in the middle of the write: the file size limit makes write() fail after 64 bytes.
TEST(WritersAtomic, WriteFailingMidwayKeepsOldFile) {
    test::TempDir dir;
    test::writeFile(dir / "SETUP.INI", kOldFile);
    AppState state;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        _exit(writeSetupFile(state));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), kOldFile);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"SETUP.INI"});
}

// A write killed before its rename leaves its new file, named so that the next start knows it:
// here the file size limit kills the writer in the middle of its write (SIGXFSZ).
TEST(WritersAtomic, KilledWriteLeavesATempFileTheNextStartRemoves) {
    test::TempDir dir;
    test::writeFile(dir / "SETUP.INI", kOldFile);
    AppState state;
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore{0, 0};
        struct rlimit limit{64, 64};
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        _exit(writeSetupFile(state));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    std::vector<std::string> files = filesIn(dir.path());
    ASSERT_EQ(files.size(), 3u);  // and the write lock's file, which a killed writer leaves too
    EXPECT_EQ(files[0], ".SETUP.INI.lock");
    files.erase(files.begin());
    EXPECT_TRUE(isTempFileOf(files[0], "SETUP.INI")) << files[0];
    EXPECT_EQ(test::readFile(dir / files[0]), kStartUpSetup.substr(0, 64));
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), kOldFile);

    removeStaleTempFiles();
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"SETUP.INI"});
}

// Only leftovers of our own writes go: plain files named as a write names its new file, beside
// SETUP.INI and NAME.INI, or beside the file a link of that name leads to.
TEST(WritersAtomic, OnlyLeftoversOfOurWritesAreRemoved) {
    test::TempDir dir;
    const std::vector<std::string> kept = {
        ".NAME.INI.tmp-linkxx",    // a link
        ".OTHER.INI.tmp-abcdef",   // another file's
        ".SETUP.INI.new-abcdef",
        ".SETUP.INI.tmp-12345",    // five letters
        ".SETUP.INI.tmp-1234567",  // seven
        ".SETUP.INI.tmp-abc-ef",
        ".SETUP.INI.tmp-dirdir",   // a directory
        ".setup.ini.tmp-abcdef",   // the file is SETUP.INI
        "NAME.INI",
        "SETUP.INI",
        "SETUP.INI.tmp-abcdef",
        "real",
    };
    for (const std::string& name : kept) test::writeFile(dir / name, "x");
    fs::remove(dir / ".NAME.INI.tmp-linkxx");
    fs::create_symlink("NAME.INI", dir / ".NAME.INI.tmp-linkxx");
    fs::remove(dir / ".SETUP.INI.tmp-dirdir");
    fs::create_directory(dir / ".SETUP.INI.tmp-dirdir");
    fs::remove(dir / "real");
    fs::create_directory(dir / "real");
    for (const char* name : {".SETUP.INI.tmp-a1B2c3", ".NAME.INI.tmp-ZZZZZZ", ".NAME.INI.tmp-000000"})
        test::writeFile(dir / name, "left over");
    for (uint64_t seed : {0ull, 1ull, 61ull, 62ull, 0xFFFFFFFFFFFFFFFFull})
        test::writeFile(tempPathFor((dir / "SETUP.INI").string(), seed), "left over");

    removeStaleTempFiles();
    EXPECT_EQ(filesIn(dir.path()), kept);
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{});

    // SETUP.INI as a link: the leftovers are beside the file it leads to.
    test::writeFile(dir / "real" / "setup.ini", kOldFile);
    test::writeFile(dir / "real" / ".setup.ini.tmp-q1w2e3", "left over");
    test::writeFile(dir / "real" / ".SETUP.INI.tmp-q1w2e3", "not the linked file's");
    fs::remove(dir / "SETUP.INI");
    fs::create_symlink("real/setup.ini", dir / "SETUP.INI");
    removeStaleTempFiles();
    EXPECT_EQ(filesIn(dir / "real"), (std::vector<std::string>{".SETUP.INI.tmp-q1w2e3", "setup.ini"}));
}

// The rename cannot happen: a directory stands where the file should go.
TEST(WritersAtomic, RenameImpossible) {
    test::TempDir dir;
    fs::create_directory(dir / "SETUP.INI");
    test::writeFile(dir / "SETUP.INI" / "inside", kOldFile);
    AppState state;
    EXPECT_EQ(writeSetupFile(state), 1);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI" / "inside"), kOldFile);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"SETUP.INI"});
    EXPECT_EQ(writeNameFile(state, "missing/NAME.INI"), 1);
}

}  // namespace
}  // namespace rv
