// Changing SETUP.INI and NAME.INI in their own text: each case states a whole file before and the
// whole file after, so that a byte the change should have left alone shows up.

#include "config/file_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/config_files.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// `text` is read into a record, `change` edits that record, and `expected` is the whole text that
// must come back, so spacing, comments and key spelling are compared along with the values.
struct SetupCase {
    const char* name;
    std::string text;
    std::function<void(AppState&)> change;
    std::string expected;
};

TEST(SetupTextHolding, ChangesOnlyTheValuesThatChanged) {
    // A changed value keeps the spacing of its own line, while a line written anew has tabs after
    // its key, as MuteSounds does. The schedule is rewritten as one block: the added entry, kind 2
    // on day 5, becomes PageFromTo = Friday 18:00 23:30, Mon 8:05 moves up from the third line,
    // `Sun` becomes `Sunday`, and the first line's comment ends up behind the block's last line.
    const SetupCase cases[] = {
        {"a value keeps its key, gap and comment", "; modem\nbaud   =  1200   ; speed\nParity = None\n",
         [](AppState& s) { s.baud = 9600; }, "; modem\nbaud   =  9600   ; speed\nParity = None\n"},
        {"the last of two rules is the one read, and changed", "Baud = 300\nBaud = 1200\n",
         [](AppState& s) { s.baud = 2400; }, "Baud = 300\nBaud = 2400\n"},
        {"a rule among others on its line", "Baud = 9600 DataBits = 7 ; both\n",
         [](AppState& s) { s.dataBits = 8; }, "Baud = 9600 DataBits = 8 ; both\n"},
        {"a text takes the quotes it needs", "Port = 'COM1' ; the modem\n",
         [](AppState& s) { setText(s.portName, "/dev/serial/by-id/usb-\"x\""); },
         "Port = '/dev/serial/by-id/usb-\"x\"' ; the modem\n"},
        {"a setting the file lacks goes at its end", "; mine\nBaud = 1200",
         [](AppState& s) { s.flags.set(flag::muteSounds); },
         "; mine\nBaud = 1200\nMuteSounds\t\t= Enabled\n"},
        {"a line with an error stays as it is", "Baud = fast\nPort = \"COM1\n; end\n",
         [](AppState& s) { s.baud = 1200; }, "Baud = fast\nPort = \"COM1\n; end\nBaud\t\t\t= 1200\n"},
        {"a window's place and state", "MainWinPosition = 1 2 3 4 Open ; here\n",
         [](AppState& s) {
             s.mainPos = {10, 20, 640, 240};
             s.mainState = kWindowZoomed;
         },
         "MainWinPosition = 10 20 640 240 Zoomed ; here\n"},
        {"PageTime = number is PageDelay", "PageTime = 5\n", [](AppState& s) { s.pageDelay = 7; },
         "PageTime = 7\n"},
        {"the schedule where its first line stood",
         "PageClear = Sun 0:00 ; weekly\nBaud = 1\nPageTime = Mon 8:05\n",
         [](AppState& s) { addScheduleEntry(s.schedule, 2, 5, 18, 0, 23, 30); },
         "PageClear\t\t= Sunday 0:00\nPageTime\t\t= Monday 8:05\nPageFromTo\t\t= Friday 18:00 23:30 ; "
         "weekly\n"
         "Baud = 1\n"},
        {"ring waves emptied, their lines go",
         "RingWav = \"a.wav\"\n; between\nRingWav = \"b.wav\"\nBaud = 1\n",
         [](AppState& s) { s.ringWaveCount = 0; }, "; between\nBaud = 1\n"},
        {"nothing changed, nothing changes", "; just this\nbaud=1200\n", [](AppState&) {},
         "; just this\nbaud=1200\n"},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        AppState settings;
        // The result goes unchecked because one row holds errors: `Baud = fast` sets nothing, so
        // its new Baud needs a line of its own at the end.
        readConfigText(settings, c.text, "SETUP.INI");
        c.change(settings);
        // The function works out what differs from the old text and the changed record.
        // ASSERT_TRUE has to stand before `*out`, as an empty optional holds no text; a failure
        // there ends the test, later rows included.
        std::optional<std::string> out = setupTextHolding(c.text, settings);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.expected);
    }
}

// The file as a whole: read as it is, changed, replaced only when its text changed; CR LF line ends
// stay; a file that is not there is written in the fixed layout.
TEST(ChangeSetupFile, KeepsTheFilesBytesAndLineEnds) {
    test::TempDir dir;
    const std::string crLf = "; mine\r\nBaud = 1200\r\nPort = \"COM1\"\r\n";
    test::writeFile(dir / "SETUP.INI", crLf);
    // No path is passed: the call works on SETUP.INI in the working directory, here the temporary
    // one. The changed line must keep its CR LF as well.
    EXPECT_EQ(changeSetupFile([](AppState& s) { s.baud = 9600; }), FileUpdate::Done);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), "; mine\r\nBaud = 9600\r\nPort = \"COM1\"\r\n");

    // The file's time is set back an hour so that a rewrite shows. Two writes close together could
    // get the same time stamp, and the second would go unnoticed.
    const auto before = fs::last_write_time(dir / "SETUP.INI");
    fs::last_write_time(dir / "SETUP.INI", before - std::chrono::hours(1));
    // The file holds 9600 already, and the result is still Done, so Done does not tell a caller
    // that the file was written.
    EXPECT_EQ(changeSetupFile([](AppState& s) { s.baud = 9600; }), FileUpdate::Done);
    EXPECT_EQ(fs::last_write_time(dir / "SETUP.INI"), before - std::chrono::hours(1))
        << "nothing changed: not written";

    // Makes the text to compare with: a default record with Baud 2400, written whole. With
    // SETUP.INI gone, changeSetupFile has to start from the same defaults to reach the same bytes.
    AppState fresh;
    fresh.baud = 2400;
    ASSERT_EQ(writeSetupFile(fresh, "fixed-layout.ini"), 0);
    fs::remove(dir / "SETUP.INI");
    EXPECT_EQ(changeSetupFile([](AppState& s) { s.baud = 2400; }), FileUpdate::Done);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), test::readFile(dir / "fixed-layout.ini"));
}

// The shut-down's save takes from the record only what the record changed since it agreed with the
// file, so a value an editor wrote meanwhile stays.
TEST(SaveSettingChanges, WritesOnlyTheRecordsOwnChanges) {
    test::TempDir dir;
    test::writeFile(dir / "SETUP.INI", "Baud = 1200\nDataBits = 7\n");
    AppState state;
    ASSERT_EQ(readConfigFile(state, "SETUP.INI"), 0);
    // Marks the values just read as those the file holds; later differences from them count as the
    // record's own. Called after `dataBits = 8`, it would take the 8 for a value already in the
    // file, and the save would leave DataBits at 7.
    noteSettingsInFile(state);
    state.dataBits = 8;                                                          // the record's change
    test::writeFile(dir / "SETUP.INI", "Baud = 9600 ; edited\nDataBits = 7\n");  // an editor's
    AppState shown;
    // Joins both sides: Baud comes from the edited file, 9600 where the record had read 1200, and
    // DataBits from the record, 8 where the file says 7.
    currentSettings(state, shown);
    EXPECT_EQ(shown.baud, 9600);
    EXPECT_EQ(shown.dataBits, 8);
    EXPECT_EQ(saveSettingChanges(state), FileUpdate::Done);
    EXPECT_EQ(test::readFile(dir / "SETUP.INI"), "Baud = 9600 ; edited\nDataBits = 8\n");
}

// Fields not passed keep NameEntry's defaults, so MatchName is empty. Given to replace(), such an
// entry also empties the MatchName the file has, as the "blocked" row shows.
NameEntry entry(const char* name, const char* number, uint8_t flags = 0) {
    NameEntry e;
    setText(e.name, name);
    setText(e.phoneNumber, number);
    e.entryFlags = flags;
    return e;
}

// Smith is entry 0 and Office entry 1. Smith has no BlockCall line and Office has one, so blocking
// Smith adds a line and blocking Office changes one. "; the office" follows an empty line and has
// to survive Smith's removal.
const std::string kNames =
    "; my callers\n"
    "\n"
    "[Smith, John]          ; from work\n"
    "PhoneNumber = \"5550142\" ; mobile\n"
    "; he calls late\n"
    "MatchName = \"SMITH\"\n"
    "\n"
    "; the office\n"
    "[Office]\n"
    "PhoneNumber = \"555????\"\n"
    "BlockCall = Disabled\n";

struct NameCase {
    const char* name;
    std::function<void(NameFileText&)> change;
    std::string expected;
};

TEST(NameFileText, ChangesOneEntryAndKeepsEveryOtherByte) {
    // Equal to entry 0 of kNames with its MatchName, so a copy with one field altered changes one
    // line and the unaltered entry changes none.
    NameEntry smith = entry("Smith, John", "5550142");
    setText(smith.matchName, "SMITH");
    const NameCase cases[] = {
        {"a number changed where it stands",
         [&](NameFileText& f) {
             NameEntry e = smith;
             setText(e.phoneNumber, "5550199");
             f.replace(0, e);
         },
         "; my callers\n\n[Smith, John]          ; from work\nPhoneNumber = \"5550199\" ; mobile\n; he "
         "calls late\n"
         "MatchName = \"SMITH\"\n\n; the office\n[Office]\nPhoneNumber = \"555????\"\nBlockCall = "
         "Disabled\n"},
        {"blocked: a key the entry lacks follows its last line",
         [&](NameFileText& f) { f.replace(0, entry("Smith, John", "5550142", entry_flag::blockCall)); },
         "; my callers\n\n[Smith, John]          ; from work\nPhoneNumber = \"5550142\" ; mobile\n; he "
         "calls late\n"
         "MatchName = \"\"\nBlockCall\t\t= Enabled\n\n; the office\n[Office]\nPhoneNumber = "
         "\"555????\"\n"
         "BlockCall = Disabled\n"},
        {"renamed, with waves",
         [&](NameFileText& f) {
             // Differs from entry 1 in three places: the name, BlockCall, which changes on its own
             // line, and a wave, which gets a new line. `waveCount++` picks slot 0 and raises the
             // count to 1, so the slot lies within the count.
             NameEntry e = entry("Office line", "555????", entry_flag::blockCall);
             setText(e.waveFiles[e.waveCount++], "a.wav");
             f.replace(1, e);
         },
         "; my callers\n\n[Smith, John]          ; from work\nPhoneNumber = \"5550142\" ; mobile\n; he "
         "calls late\n"
         "MatchName = \"SMITH\"\n\n; the office\n[Office line]\nPhoneNumber = \"555????\"\nBlockCall = "
         "Enabled\n"
         "WaveFile\t\t= \"a.wav\"\n"},
        {"removed, the comment about the next entry stays", [](NameFileText& f) { f.remove(0); },
         "; my callers\n\n; the office\n[Office]\nPhoneNumber = \"555????\"\nBlockCall = Disabled\n"},
        {"appended after an empty line", [](NameFileText& f) { f.append({entry("New", "1")}); },
         kNames + "\n[New]\nPhoneNumber\t\t= \"1\"\nMatchName\t\t= \"\"\nBmpFile\t\t= "
                  "\"\"\nClosePort\t\t= Disabled\n"
                  "PrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"},
        {"the entries it gives already: nothing changes",
         [&](NameFileText& f) {
             // An entry without the blockCall flag agrees with Office's line `BlockCall =
             // Disabled`, so that line is neither dropped nor rewritten.
             f.setEntries({smith, entry("Office", "555????")});
         },
         kNames},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        NameFileText file(kNames);
        ASSERT_EQ(file.entries().size(), 2u);
        c.change(file);
        EXPECT_EQ(file.text(), c.expected);
        EXPECT_EQ(file.refused(), "");
    }
}

TEST(EditNameFile, WritesThroughTheFileAndKeepsABrokenOneFirst) {
    pinWallClockForTesting(test::fixedMoment());
    test::TempDir dir;
    // The second line opens a quote and does not close it, which makes the file one with errors.
    // The entry added below has to take over its CR LF line ends.
    const std::string broken = "[A]\r\nPhoneNumber = \"1\r\n; note\r\n";
    test::writeFile(dir / "NAME.INI", broken);
    EXPECT_EQ(editNameFile([](NameFileText& f) {
                  f.append({entry("B", "2")});
                  return true;
              }),
              FileUpdate::Done);
    // The copy holds the bytes from before the change; the broken line stays in NAME.INI too, with
    // the new entry after it.
    EXPECT_EQ(test::readFile(dir / "NAME.INI.bak"), broken);
    EXPECT_EQ(test::readFile(dir / "NAME.INI"),
              "[A]\r\nPhoneNumber = \"1\r\n; note\r\n\r\n[B]\r\nPhoneNumber\t\t= "
              "\"2\"\r\nMatchName\t\t= \"\"\r\n"
              "BmpFile\t\t= \"\"\r\nClosePort\t\t= Disabled\r\nPrgRun\t\t\t= \"\"\r\nBlockCall\t\t= "
              "Disabled\r\n\r\n");
    EXPECT_EQ(test::readFile(dir / "errlog.txt"),
              "12-15-95 14:03  File: 'NAME.INI'  Holds errors: kept as it was in NAME.INI.bak before it "
              "is written\n");

    // A value the file cannot hold: nothing is written.
    EXPECT_EQ(editNameFile([](NameFileText& f) {
                  NameEntry e = entry("C", "3");
                  // A text holding double quotes can stand in single ones, as the Port row above
                  // shows. This one holds both kinds, so neither is left to enclose it.
                  setText(e.prgRun, "say \"it's\"");
                  f.append({e});
                  return true;
              }),
              FileUpdate::Failed);
    EXPECT_EQ(test::readFile(dir / "NAME.INI").find("[C]"), std::string::npos);
    pinWallClockForTesting(0);
}

// The exit's save of the directory: a NAME.INI still as the record read it is changed where its
// entries stand; one that another program wrote meanwhile keeps its text, and gets only the entries
// of the directory it does not list.
TEST(SaveNamesAtExit, ChangesItsOwnVersionInPlaceAndOnlyAddsToAnother) {
    const NameEntry added = entry("New", "1");
    // A new entry has its keys written out even where they are empty or Disabled, and ends with an
    // empty line. Without waves it has no WaveFile line.
    const std::string addedText = "[New]\nPhoneNumber\t\t= \"1\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\n"
                                  "ClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n";
    const std::string otherWriter = "; written by another program\n[Other]\nPhoneNumber = \"2\"\n";
    struct Case {
        const char* name;
        bool writtenMeanwhile;
        std::string expected;
    } cases[] = {
        {"as read: the blocked office changed where it stands", false,
         "; my callers\n\n[Smith, John]          ; from work\nPhoneNumber = \"5550142\" ; mobile\n"
         "; he calls late\nMatchName = \"SMITH\"\n\n; the office\n[Office]\nPhoneNumber = \"555????\"\n"
         "BlockCall = Enabled\n\n" + addedText},
        {"written meanwhile: kept, and the entries it lacks added", true,
         otherWriter + "\n" + "[Smith, John]\nPhoneNumber\t\t= \"5550142\"\nMatchName\t\t= \"SMITH\"\n"
         "BmpFile\t\t= \"\"\nClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n"
         "[Office]\nPhoneNumber\t\t= \"555????\"\nMatchName\t\t= \"\"\nBmpFile\t\t= \"\"\n"
         "ClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Enabled\n\n" + addedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeFile(dir / "NAME.INI", kNames);
        auto state = std::make_unique<AppState>();
        ASSERT_EQ(readConfigFile(*state, kNameFile), 0);
        // This is a copy, so the edits below do not reach the directory until replaceEntries hands
        // the list over. Position 1 is Office.
        std::vector<NameEntry> entries = state->directory.snapshot()->entries;
        entries[1].entryFlags |= entry_flag::blockCall;
        entries.push_back(added);
        replaceEntries(state->directory, entries);
        // Has to fall between the read and the save. The directory knows nothing of [Other], so
        // writing the directory out whole would lose it; instead Smith, Office with its new flag
        // and New are added behind it.
        if (c.writtenMeanwhile) test::writeFile(dir / "NAME.INI", otherWriter);
        EXPECT_EQ(saveNamesAtExit(*state), FileUpdate::Done);
        EXPECT_EQ(test::readFile(dir / "NAME.INI"), c.expected);
        // A second save changes nothing, and never takes another writer's entries away.
        EXPECT_EQ(saveNamesAtExit(*state), FileUpdate::Done);
        EXPECT_EQ(test::readFile(dir / "NAME.INI"), c.expected);
    }
}

}  // namespace
}  // namespace rv
