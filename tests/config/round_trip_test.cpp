// Files holding every kind of value are read, written and read again: the second reading gives the
// state the first gave, and the second writing the files the first wrote. Covered: quotes of either
// kind inside a text, UTF-8 where a text is cut to its field or to the 99-byte word limit, a carriage
// return inside a quoted text, settings in NAME.INI and an entry in SETUP.INI, and a last line
// without a line end; the files also with CR LF line ends throughout.

#include <gtest/gtest.h>

#include <string>

#include "config/config_files.h"
#include "config/state_changes.h"
#include "state/app_state.h"
#include "setup_file.h"
#include "test_support.h"

namespace rv {
namespace {

struct Files {
    std::string setup;
    std::string names;
};

struct RoundTripCase {
    const char* name;
    bool crlfToo;         // read once more with CR LF line ends, which must read the same
    Files read;           // as the user wrote them
    std::string changes;  // what reading them changed
    Files written;        // as the monitor writes them back
};

// Reads SETUP.INI and then NAME.INI as start-up does; the changes to a fresh record.
std::string readBoth(AppState& state) {
    EXPECT_EQ(readConfigFile(state, "SETUP.INI"), 0);
    EXPECT_EQ(readConfigFile(state, "NAME.INI"), 0);
    return test::changesOf(state);
}

Files writeBoth(const AppState& state, const test::TempDir& dir) {
    EXPECT_EQ(writeSetupFile(state), 0);
    EXPECT_EQ(writeNameFile(state), 0);
    return {test::readFile(dir / "SETUP.INI"), test::readFile(dir / "NAME.INI")};
}

const std::string e = "\xC3\xA9";           // é: two bytes
const std::string euro = "\xE2\x82\xAC";    // €: three bytes
const std::string zoe = "Zo\xC3\xAB";       // Zoë
const std::string angstrom = "\xC3\x85ngstr\xC3\xB6m";  // Ångström
// Fills an entry's name so that the character after it would end one byte past the 99 it holds.
const std::string longPart(75, 'x');

const RoundTripCase kCases[] = {
    {"every kind of value",
     true,
     {"MainWinPosition = -5 20 640 200 Zoomed\n"
      "ViewWinPosition = 780 300 320 240 Icon\n"
      "ModemType = zoom\n"
      "StretchPicture = Disabled\n"
      "ModemInitString = \"ATZ it's\"   ; a single quote between double quotes\n"
      "SaveNamesOnExit = Enabled\n"
      "Port = 'COM \"1\"'               ; double quotes between single quotes\n"
      "Baud = 115200  Parity = mark  DataBits = 7  StopBits = 1.5\n"
      "Pager = Disabled\nPagerSchAtOverride = Enabled\nPagerLogging = Enabled\nPagerSch = Disabled\n"
      "PagerAT = Disabled\nPageDelay = -3\n"
      "Notifications = Disabled\nTrayIcon = Disabled\nMuteSounds = Enabled\n"
      "PageTime = WeekDay 8:05\nPageClear = Sun 0:00\nPageFromTo = Fri 18:00 23:30\n"
      "PageWho = \"" + std::string(48, 'x') + e + "\"\n"        // é would end at byte 50 of 49
      "RingWav = \"" + std::string(97, 'r') + euro + "\"\n"     // € would end at byte 100 of 99
      "RingWav = 'say \"ring\".wav'\n"
      "RingWav = \"last.wav\"",                                 // no line end
      "[" + zoe + " " + angstrom + "-Smith, " + longPart + "\xC3\x96" "berg]\n"  // Ö would end at byte 100 of 99
      "PhoneNumber = \"555????\"\n"
      "MatchName = \"O'BRIEN\"\n"
      "WaveFile = \"a.wav\"\nWaveFile = 'b \"loud\".wav'\n"
      "BmpFile = \"" + zoe + ".bmp\"\n"
      "ClosePort = Enabled\n"
      "PrgRun = 'notify-send \"" + zoe + " calls\"'\n"
      "BlockCall = Disabled\n"
      "\n"
      "[Second]\nPhoneNumber = \"800???????\"\nPrgRun = \"echo it's me\"\nBlockCall = Enabled"},
     "MainWinPosition=-5 20 640 200 3\nViewWinPosition=780 300 320 240 0\nModemType=zoom\n"
     "StretchPicture=off\nModemInitString=\"ATZ it's\"\nSaveNamesOnExit=on\nPort=\"COM \"1\"\"\n"
     "Baud=115200\nParity=Mark\nDataBits=7\nStopBits=1.5\nPager=off\nPagerSchAtOverride=on\n"
     "PagerLogging=on\nPagerSch=off\nPagerAT=off\nPageDelay=-3\n"
     "PageWho=\"" + std::string(48, 'x') + "\"\nNotifications=off\nTrayIcon=off\nMuteSounds=on\n"
     "ringWaves=\"" + std::string(97, 'r') + "\",\"say \"ring\".wav\",\"last.wav\"\n"
     "Sun=clear 0:00\nMon=at 8:05\nTue=at 8:05\nWed=at 8:05\nThu=at 8:05\nFri=range 18:00-23:30\n"
     "entry=[" + zoe + " " + angstrom + "-Smith, " + longPart + "] phone=\"555????\" match=\"O'BRIEN\" wave=\"a.wav\" "
     "wave=\"b \"loud\".wav\" bmp=\"" + zoe + ".bmp\" prg=\"notify-send \"" + zoe + " calls\"\" closePort\n"
     "entry=[Second] phone=\"800???????\" prg=\"echo it's me\" blockCall\n",
     {"MainWinPosition\t= -5 20 640 200 Zoomed\n"
      "ViewWinPosition\t= 780 300 320 240 Closed\n"
      "ModemType\t\t= zoom\n"
      "StretchPicture\t\t= Disabled\n"
      "ModemInitString\t= \"ATZ it's\"\n"
      "SaveNamesOnExit\t= Enabled\n"
      "Port\t\t\t= 'COM \"1\"'\n"
      "Baud\t\t\t= 115200\n"
      "Parity\t\t\t= Mark\n"
      "DataBits\t\t= 7\n"
      "StopBits\t\t= 1.5\n"
      "Pager\t\t\t= Disabled\n"
      "PagerSchAtOverride\t= Enabled\n"
      "PagerLogging\t\t= Enabled\n"
      "PagerSch\t\t= Disabled\n"
      "PagerAT\t\t= Disabled\n"
      "PageDelay\t\t= -3\n"
      "PageClear\t\t= Sunday 0:00\n"
      "PageTime\t\t= Monday 8:05\n"
      "PageTime\t\t= Tuesday 8:05\n"
      "PageTime\t\t= Wednesday 8:05\n"
      "PageTime\t\t= Thursday 8:05\n"
      "PageFromTo\t\t= Friday 18:00 23:30\n"
      "PageWho\t\t= \"" + std::string(48, 'x') + "\"\n"
      "RingWav\t\t= \"" + std::string(97, 'r') + "\"\n"
      "RingWav\t\t= 'say \"ring\".wav'\n"
      "RingWav\t\t= \"last.wav\"\n"
      "Notifications\t\t= Disabled\n"
      "TrayIcon\t\t= Disabled\n"
      "MuteSounds\t\t= Enabled\n",
      "[" + zoe + " " + angstrom + "-Smith, " + longPart + "]\n"
      "PhoneNumber\t\t= \"555????\"\n"
      "MatchName\t\t= \"O'BRIEN\"\n"
      "WaveFile\t\t= \"a.wav\"\n"
      "WaveFile\t\t= 'b \"loud\".wav'\n"
      "BmpFile\t\t= \"" + zoe + ".bmp\"\n"
      "ClosePort\t\t= Enabled\n"
      "PrgRun\t\t\t= 'notify-send \"" + zoe + " calls\"'\n"
      "BlockCall\t\t= Disabled\n"
      "\n"
      "[Second]\n"
      "PhoneNumber\t\t= \"800???????\"\n"
      "MatchName\t\t= \"\"\n"
      "BmpFile\t\t= \"\"\n"
      "ClosePort\t\t= Disabled\n"
      "PrgRun\t\t\t= \"echo it's me\"\n"
      "BlockCall\t\t= Enabled\n"
      "\n"}},
    // A carriage return that ends no line belongs to the text that holds it. (A quoted text ends with
    // its line, so no text holds a line end.)
    {"a carriage return inside a text", false,
     {"PageWho = \"a\rb\"\n", "[N\rM]\nPrgRun = 'x\ry'\n"},
     "PageWho=\"a\rb\"\nentry=[N\rM] prg=\"x\ry\"\n",
     {test::setupFile({{"PageWho", "\"a\rb\""}}),
      "[N\rM]\nPhoneNumber\t\t= \"\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\nClosePort\t\t= Disabled\n"
      "PrgRun\t\t\t= \"x\ry\"\nBlockCall\t\t= Disabled\n\n"}},
    // The characters of a word before its '[' belong to the section name, ']' among them.
    {"a name holding ']'",
     true,
     {"", "Smith]Jr[John]\nPhoneNumber = \"1\"\n[[x]\n"},
     "entry=[Smith]JrJohn] phone=\"1\"\nentry=[[x]\n",
     {test::setupFile(),
      "Smith][JrJohn]\nPhoneNumber\t\t= \"1\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\nClosePort\t\t= Disabled\n"
      "PrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"
      "[[x]\nPhoneNumber\t\t= \"\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\nClosePort\t\t= Disabled\n"
      "PrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"}},
    {"settings in NAME.INI and an entry in SETUP.INI", true,
     {"[From setup]\nPhoneNumber = '1'\nBaud = 300", "Pager = Disabled\n[From names]\nMatchName = \"N\""},
     "Baud=300\nPager=off\nentry=[From setup] phone=\"1\"\nentry=[From names] match=\"N\"\n",
     {test::setupFile({{"Baud", "300"}, {"Pager", "Disabled"}}),
      "[From setup]\nPhoneNumber\t\t= \"1\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\nClosePort\t\t= Disabled\n"
      "PrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"
      "[From names]\nPhoneNumber\t\t= \"\"\nMatchName\t\t= \"N\"\nBmpFile\t\t= \"\"\nClosePort\t\t= "
      "Disabled\n"
      "PrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"}},
};

TEST(RoundTrip, FilesReadWrittenAndReadAgainGiveTheSameStateAndFiles) {
    for (const RoundTripCase& c : kCases) {
        for (bool crlf : {false, true}) {
            if (crlf && !c.crlfToo) continue;
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : ""));
            test::TempDir first;
            test::writeFile(first / "SETUP.INI", crlf ? test::withCrLf(c.read.setup) : c.read.setup);
            test::writeFile(first / "NAME.INI", crlf ? test::withCrLf(c.read.names) : c.read.names);
            AppState once;
            const std::string changes = readBoth(once);
            EXPECT_EQ(changes, c.changes);
            const Files written = writeBoth(once, first);
            EXPECT_EQ(written.setup, c.written.setup);
            EXPECT_EQ(written.names, c.written.names);

            AppState again;
            EXPECT_EQ(readBoth(again), changes);
            test::TempDir second;
            const Files rewritten = writeBoth(again, second);
            EXPECT_EQ(rewritten.setup, written.setup);
            EXPECT_EQ(rewritten.names, written.names);
            EXPECT_FALSE(std::filesystem::exists(first / "errlog.txt"));
            EXPECT_FALSE(std::filesystem::exists(second / "errlog.txt"));
        }
    }
}

}  // namespace
}  // namespace rv
