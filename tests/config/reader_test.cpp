/*
 * Checks what reading a configuration file does to a state record and to errlog.txt. Most cases
 * are rows of one table: each text is written to a temporary directory, read into a fresh record,
 * and judged by the return value, the record's differences from its defaults and the exact log
 * text. The remaining tests cover file names in errors, files that cannot be read, a second read
 * into the same record, and reading the directory's entries alone. They share a pinned clock,
 * because log lines begin with the time, and they rely on the temporary directory being the
 * working directory, where errlog.txt is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "config/state_changes.h"
#include "state/app_state.h"
#include "state/directory.h"
#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

// `changes` lists what differs from a default record, so a setting read with its default value
// leaves no trace there.
struct Outcome {
    int result;
    std::string changes;
    std::string errlog;
};

// Reads `content` as the file `name` in a fresh working directory into a fresh state record.
Outcome readAs(const std::string& content, const char* name = "SETUP.INI") {
    test::TempDir dir;
    test::writeFile(dir / name, content);
    AppState state;
    int result = readConfigFile(state, name);
    // The log has to be read while `dir` still exists. The return value is built before the locals
    // are destroyed, so the three results are complete by then.
    return {result, test::changesOf(state), test::readFile(dir / "errlog.txt")};
}

// One syntax error as errlog.txt holds it: the token, the rule's line, what the line wanted there.
std::string errLine(int line, const std::string& token, const std::string& why) {
    // The file name is fixed, so tests that read under another name spell out their log line
    // themselves.
    return "12-15-95 14:03  File: 'SETUP.INI'  Syntax error (" + token + ") in line - " +
           std::to_string(line) + ": " + why + "\n";
}

// The tail of the message for a window position that cannot be read; the rows put the key in front
// of it.
const std::string kPositionForm = "four numbers and a window state, such as 120 300 640 200 Open";

// Googletest calls TearDown even after a failed ASSERT has ended the test body, so the fixed
// moment does not stay pinned for tests that run later in the same process.
class Reader : public ::testing::Test {
protected:
    void SetUp() override { pinWallClockForTesting(test::fixedMoment()); }
    void TearDown() override { pinWallClockForTesting(0); }
};

struct ReadCase {
    const char* name;
    std::string file;
    int result;
    std::string changes;
    std::string errlog;
};

// For n = 2 this gives the two lines RingWav = "r1.wav" and RingWav = "r2.wav". The numbers show
// which lines were kept when there are more than the list takes.
std::string ringWavLines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "RingWav = \"r" + std::to_string(i) + ".wav\"\n";
    return s;
}

// The same names as the record's listing shows them, with a comma before each but the first: n = 2
// gives "r1.wav","r2.wav".
std::string ringWavList(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? ",\"r" : "\"r") + std::to_string(i) + ".wav\"";
    return s;
}

// Every row is read twice: as written, and with CR LF line ends, which must read the same.
TEST_F(Reader, FilesChangeExactlyWhatTheirRulesSay) {
    // What `Everyday 22:00 6:30` must give: the same range on seven days, Sunday first. The end
    // lies before the start and is kept that way, neither swapped nor split at midnight.
    const std::string everyDay = "Sun=range 22:00-6:30\nMon=range 22:00-6:30\nTue=range 22:00-6:30\n"
                                 "Wed=range 22:00-6:30\nThu=range 22:00-6:30\nFri=range 22:00-6:30\n"
                                 "Sat=range 22:00-6:30\n";
    // Eleven WaveFile lines go in and the listing of the first ten is expected, so the surplus
    // line is dropped without an error and does not push out an earlier one.
    std::string waves11 = "[W]\n", waves10 = "entry=[W]";
    for (int i = 1; i <= 11; ++i) waves11 += "WaveFile = \"w" + std::to_string(i) + "\"\n";
    for (int i = 1; i <= 10; ++i) waves10 += " wave=\"w" + std::to_string(i) + "\"";

    // WeekDay stands for Monday to Thursday: Friday gets no entry. The main window's Zoomed is
    // listed as 3, while the picture window keeps only whether it shows, so Zoomed and 7 both
    // become 1 there. An unknown StopBits number is passed over without an error, unlike an
    // unknown word for a switch. After an error the rest of that line is skipped and reading goes
    // on with the next, so one file can log several errors, and a broken position changes none of
    // its numbers. Changes are listed in a fixed order, not the file's: Parity comes before
    // DataBits.
    const ReadCase cases[] = {
        // Window positions.
        {"main position with a state word", "MainWinPosition = 10 20 300 200 Zoomed\n", 0,
         "MainWinPosition=10 20 300 200 3\n", ""},
        {"Icon hides the picture window",
         "ViewWinPosition = 1 1 1 1 Open\nViewWinPosition = 0 0 320 240 Icon\n", 0,
         "ViewWinPosition=0 0 320 240 0\n", ""},
        {"Zoomed shows the picture window", "ViewWinPosition=0 0 320 240 Zoomed\n", 0,
         "ViewWinPosition=0 0 320 240 1\n", ""},
        {"an odd number shows the picture window", "ViewWinPosition = 5 6 7 8 7\n", 0,
         "ViewWinPosition=5 6 7 8 1\n", ""},
        {"position cut short names its own line, and the next is read",
         "MainWinPosition = 10 20 300\nBaud = 1200\nDataBits = 8\n", 1, "Baud=1200\nDataBits=8\n",
         errLine(1, "end of line", "expected MainWinPosition = " + kPositionForm)},
        {"a broken position rule changes nothing",
         "MainWinPosition = 1 2 3 Open\nViewWinPosition = 5 6 7 8 Open\n", 1,
         "ViewWinPosition=5 6 7 8 1\n",
         errLine(1, "Open", "expected MainWinPosition = " + kPositionForm)},
        // The page schedule.
        {"PageTime forms", "PageTime = 5\nPageTime = Monday 8:00\nPageTime = WeekDay 8:05\n", 0,
         "PageDelay=5\nMon=at 8:00, at 8:05\nTue=at 8:05\nWed=at 8:05\nThu=at 8:05\n", ""},
        {"PageFromTo Everyday, times neither checked nor ordered", "PageFromTo = Everyday 22:00 6:30\n",
         0, everyDay, ""},
        {"PageClear and PageDelay", "PageClear = sun 0:00\nPageDelay = -3\n", 0,
         "PageDelay=-3\nSun=clear 0:00\n", ""},
        {"a time where a day belongs", "PageClear = 8:00\n", 1, "",
         errLine(1, "8:00", "expected PageClear = a day and a time, such as Sunday 0:00")},
        {"a schedule key after a setting names its own form", "Baud = 1\nPageFromTo = Mon 8:00\n", 1,
         "Baud=1\n",
         errLine(2, "end of line",
                 "expected PageFromTo = a day and two times, such as WeekDay 18:00 23:30")},
        // Serial line.
        {"StopBits 1.5", "StopBits = 1.5\n", 0, "StopBits=1.5\n", ""},
        {"StopBits 2", "StopBits = 2\n", 0, "StopBits=2\n", ""},
        {"StopBits 3 leaves the setting", "StopBits = 2\nStopBits = 3\n", 0, "StopBits=2\n", ""},
        {"StopBits 1 after 2", "StopBits = 2\nStopBits = 1\n", 0, "", ""},
        {"Port in quotes", "Port = \"COM1\"\n", 0, "Port=\"COM1\"\n", ""},
        {"Port without quotes", "; modem\n\nBaud = 1200\n;\n\n\n\n\nPort = COM1\nDataBits = 8\n", 1,
         "Baud=1200\nDataBits=8\n", errLine(9, "COM1", "expected Port = a text in quotes")},
        {"two rules on one line", "Baud = 9600 DataBits = 8\n", 0, "Baud=9600\nDataBits=8\n", ""},
        {"a comment after a rule", "Baud = 9600 ; speed\nDataBits = 7\n", 0, "Baud=9600\nDataBits=7\n",
         ""},
        {"a rule cut after its equals sign", "Baud =\nDataBits = 7\nParity = Odd\nPort = COM2\n", 1,
         "Parity=Odd\nDataBits=7\n",
         errLine(1, "end of line", "expected Baud = a number") +
             errLine(4, "COM2", "expected Port = a text in quotes")},
        {"a comment inside a rule", "Baud ; x\nDataBits = 7\nParity = Odd\n", 1,
         "Parity=Odd\nDataBits=7\n", errLine(1, ";", "expected Baud = a number")},
        {"a word starting with a semicolon", ";note\nBaud = 1\n", 1, "Baud=1\n",
         errLine(1, ";note", "expected a key or a [name]")},
        // A quote left open costs its own line, never the lines after it.
        {"an unclosed quote", "Baud = 2400\nPort = \"COM1\nDataBits = 7\nPageWho = \"x\"\n", 1,
         "Baud=2400\nDataBits=7\nPageWho=\"x\"\n",
         errLine(2, "\"COM1",
                 "the closing quote is missing on this line; expected Port = a text in quotes")},
        {"an unclosed quote on the last line", "Baud = 2400\nPort = 'COM1", 1, "Baud=2400\n",
         errLine(2, "'COM1",
                 "the closing quote is missing on this line; expected Port = a text in quotes")},
        {"an unclosed quote where a key belongs", "\"Baud = 2400\nDataBits = 7\n", 1, "DataBits=7\n",
         errLine(1, "\"Baud = 2400", "the closing quote is missing on this line")},
        {"a name without its bracket", "[Smith\nBaud = 300\n[Jones]\n", 1, "Baud=300\nentry=[Jones]\n",
         errLine(1, "[Smith", "the name's ']' is missing on this line")},
        {"modem settings", "ModemType = ZyXel\nModemInitString = 'AT&F'\nParity = even\nBaud = 2400\n",
         0, "ModemType=ZyXel\nModemInitString=\"AT&F\"\nBaud=2400\nParity=Even\n", ""},
        // Switches.
        {"every switch",
         "Pager = disabled\nPagerSchAtOverride = Enabled\nPagerLogging = ENABLED\nPagerSch = Disabled\n"
         "PagerAT = Disabled\nStretchPicture = Disabled\nSaveNamesOnExit = Enabled\n",
         0,
         "StretchPicture=off\nSaveNamesOnExit=on\nPager=off\nPagerSchAtOverride=on\nPagerLogging=on\nPagerSch=off\n"
         "PagerAT=off\n",
         ""},
        {"On is reserved", "Pager = On\n", 1, "",
         errLine(1, "On", "expected Pager = Enabled or Disabled")},
        // Speak takes the switch words and one of its own.
        {"Speak Enabled, voice", "Speak = Enabled\nSpeechVoice = \"de\"\n", 0, "Speak=Enabled\nSpeechVoice=\"de\"\n", ""},
        {"Speak afterring, then Disabled", "Speak = afterring\nBaud = 1\n", 0, "Baud=1\nSpeak=AfterRing\n", ""},
        {"Speak Disabled after AfterRing", "Speak = AfterRing\nSpeak = DISABLED\n", 0, "", ""},
        {"AfterRing is Speak's word only", "Pager = AfterRing\n", 1, "",
         errLine(1, "AfterRing", "expected Pager = Enabled or Disabled")},
        {"Speak takes no other choice's word", "Speak = ZyXel\n", 1, "",
         errLine(1, "ZyXel", "expected Speak = Disabled, Enabled or AfterRing")},
        {"ViewPicture is reserved", "ViewPicture = Enabled\n", 1, "",
         errLine(1, "ViewPicture", "expected a key or a [name]")},
        // Lists and texts.
        {"texts are cut to their fields", "PageWho = \"" + std::string(60, 'w') + "\"\n", 0,
         "PageWho=\"" + std::string(49, 'w') + "\"\n", ""},
        {"twenty-one RingWav lines keep twenty", ringWavLines(21), 0, "ringWaves=" + ringWavList(20) + "\n", ""},
        // The directory.
        {"a whole entry, and a second of the same name",
         "[Smith, John]\nPhoneNumber = \"555????\"\nMatchName = \"SMITH\"\nWaveFile = \"a.wav\"\n"
         "BmpFile = \"s.bmp\"\nClosePort = Enabled\nPrgRun = \"x\"\nBlockCall = Enabled\n[Smith, "
         "John]\n",
         0,
         "entry=[Smith, John] phone=\"555????\" match=\"SMITH\" wave=\"a.wav\" bmp=\"s.bmp\" prg=\"x\" "
         "closePort "
         "blockCall\nentry=[Smith, John]\n",
         ""},
        {"directory keys before the first section are dropped",
         "PhoneNumber = \"1\"\n[A]\nMatchName = \"M\"\n", 0, "entry=[A] match=\"M\"\n", ""},
        {"an empty section name is dropped", "[]\nPhoneNumber = \"2\"\n[B]\n", 0, "entry=[B]\n", ""},
        {"a section name is cut to its field", "[" + std::string(120, 'n') + "]\n", 0,
         "entry=[" + std::string(99, 'n') + "]\n", ""},
        {"eleven WaveFile lines keep ten", waves11, 0, waves10 + "\n", ""},
        {"entry bits follow the last value",
         "[A] ClosePort = Enabled\nClosePort = Disabled\nBlockCall = Enabled\n", 0,
         "entry=[A] blockCall\n", ""},
        {"settings after a section still apply", "[A]\nBaud = 300\n", 0, "Baud=300\nentry=[A]\n", ""},
        // Endings.
        {"last line without a line end is read", "Baud = 1200\nDataBits = 8", 0, "Baud=1200\nDataBits=8\n", ""},
        {"a switch as the file's last bytes", "[A]\nBlockCall = Enabled", 0, "entry=[A] blockCall\n", ""},
        {"file ending after an equals sign", "Baud = 1200\nDataBits =", 0, "Baud=1200\n", ""},
        {"empty file", "", 0, "", ""},
        {"comments only", "; one\n; two\n\n", 0, "", ""},
    };
    for (const ReadCase& c : cases) {
        // The expected values are the same for both forms. A CR must therefore not end up in a
        // value or an error's token, nor count as a line of its own, which would shift the line
        // numbers in the log.
        for (bool crlf : {false, true}) {
            Outcome got = readAs(crlf ? test::withCrLf(c.file) : c.file);
            const char* form = crlf ? " (CR LF)" : "";
            // EXPECT rather than ASSERT, so a failing row does not keep the later ones from
            // running; the row's name and line-end form say which one failed.
            EXPECT_EQ(got.result, c.result) << c.name << form;
            EXPECT_EQ(got.changes, c.changes) << c.name << form;
            EXPECT_EQ(got.errlog, c.errlog) << c.name << form;
        }
    }
}

TEST_F(Reader, SyntaxErrorLineNamesTheFileAsPassed) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "conf");
    test::writeFile(dir / "conf/setup.ini", "Port = COM1\n");
    AppState state;
    // The log must repeat the path as it was passed, neither cut to `setup.ini` nor made absolute,
    // while errlog.txt goes to the working directory and not to `conf`.
    EXPECT_EQ(readConfigFile(state, "conf/setup.ini"), 1);
    EXPECT_EQ(test::readFile(dir / "errlog.txt"),
              "12-15-95 14:03  File: 'conf/setup.ini'  Syntax error (COM1) in line - 1: expected Port = "
              "a text in quotes\n");
}

// A missing file is no error of the file and leaves errlog.txt alone; a file that is there but cannot
// be read says so there, with the reason.
TEST_F(Reader, MissingOrUnreadableFileChangesNothing) {
    test::TempDir dir;
    AppState state;
    // A missing file returns 1, the same as a file with syntax errors, so a caller cannot tell the
    // two apart by the result.
    EXPECT_EQ(readConfigFile(state, "NAME.INI"), 1);
    // Has to be checked before the second read, which does write a log.
    EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt"));

    std::filesystem::create_directory(dir / "SETUP.INI");  // a directory cannot be read as a file
    EXPECT_EQ(readConfigFile(state, "SETUP.INI"), 1);
    EXPECT_EQ(test::changesOf(state), "");
    EXPECT_EQ(test::readFile(dir / "errlog.txt"),
              "12-15-95 14:03  File: 'SETUP.INI'  Cannot be read (not a plain file)\n");
}

// Reading adds to what is there: settings are overwritten, lists grow.
TEST_F(Reader, ReadingAgainAddsToTheLists) {
    test::TempDir dir;
    // Holds settings and lists next to an entry: the keys are taken whatever the file is called,
    // so a directory file can also set Baud.
    test::writeFile(dir / "NAME.INI", "Baud = 300\nRingWav = \"r.wav\"\nPageTime = Fri 9:00\n[A]\n");
    AppState state;
    EXPECT_EQ(readConfigFile(state, "NAME.INI"), 0);
    EXPECT_EQ(readConfigFile(state, "NAME.INI"), 0);
    // Equal items are not merged. The second read sets Baud to 300 again, which shows once, but
    // the wave, the Friday time and [A] are each there twice.
    EXPECT_EQ(test::changesOf(state), "Baud=300\nringWaves=\"r.wav\",\"r.wav\"\nFri=at 9:00, at 9:00\nentry=[A]\nentry=[A]\n");
}

// readNameEntries takes the entries a start-up read takes and reports the same errors, and passes
// over the settings and lists a start-up read applies, whether it gathers them or hands each over.
TEST_F(Reader, EntriesAloneAreTheEntriesOfAStartUpRead) {
    test::TempDir dir;
    test::writeFile(dir / "NAME.INI", "Baud = 300\n[A]\nPhoneNumber = \"1\"\nRingWav = \"r.wav\"\n"
                                      "PageTime = Fri 9:00\nParity = zoom\n[B]\nMatchName = \"M\"\n"
                                      "BlockCall = Enabled\n");
    AppState state;
    EXPECT_EQ(readConfigFile(state, "NAME.INI"), 1);
    EXPECT_EQ(test::changesOf(state), "Baud=300\nringWaves=\"r.wav\"\nFri=at 9:00\n"
                                      "entry=[A] phone=\"1\"\nentry=[B] match=\"M\" blockCall\n");
    // Kept as the measure for both entries-only reads below, which must log the same text.
    const std::string errorsOfStartUp = test::readFile(dir / "errlog.txt");
    EXPECT_EQ(errorsOfStartUp, "12-15-95 14:03  File: 'NAME.INI'  Syntax error (zoom) in line - 6: expected "
                               "Parity = None, Even, Odd, Space or Mark\n");
    // Removed so that the next comparison sees what the next read logs and nothing from this one.
    std::filesystem::remove(dir / "errlog.txt");

    // Starts with one blank entry; if the read added to the vector, that entry would show up ahead
    // of [A] in the listing below.
    std::vector<NameEntry> entries{NameEntry{}};  // replaced, not added to
    // The result is 1 because of the Parity line, yet both entries are delivered, so 1 does not
    // mean that `entries` is empty.
    EXPECT_EQ(readNameEntries("NAME.INI", entries), 1);
    // The entries go into a fresh record so that changesOf can list them. Had the read applied
    // settings or lists along the way, they would not show here, as it is given no record at all.
    AppState withEntries;
    appendEntries(withEntries.directory, entries);
    EXPECT_EQ(test::changesOf(withEntries), "entry=[A] phone=\"1\"\nentry=[B] match=\"M\" blockCall\n");
    EXPECT_EQ(test::readFile(dir / "errlog.txt"), errorsOfStartUp);

    // Handed over one at a time as they are read: the same entries, the same errors.
    std::filesystem::remove(dir / "errlog.txt");
    std::vector<NameEntry> handed;
    // This form takes a function in place of the vector and calls it with one entry at a time. The
    // error line lies before [B], and [B] must still be handed over.
    EXPECT_EQ(readNameEntries("NAME.INI", [&](const NameEntry& e) { handed.push_back(e); }), 1);
    AppState withHanded;
    appendEntries(withHanded.directory, handed);
    EXPECT_EQ(test::changesOf(withHanded), "entry=[A] phone=\"1\"\nentry=[B] match=\"M\" blockCall\n");
    EXPECT_EQ(test::readFile(dir / "errlog.txt"), errorsOfStartUp);

    // `entries` still holds [A] and [B] from the read above. A missing file empties it, so a
    // caller that wants to keep its old entries on failure has to read into a separate vector.
    EXPECT_EQ(readNameEntries("MISSING.INI", entries), 1);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace rv
