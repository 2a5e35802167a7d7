// Importing vCards: numbers reduced as the line's caller ID sends them, and ringvane-import run as the
// user runs it, in a working folder, on cards in the styles of GNOME Contacts, KDE's address book,
// Thunderbird, Android and iOS (tests/fixtures/vcard), with photos, several numbers per card,
// numbers already listed and broken cards. Whole report, whole NAME.INI, every picture decoded.

#include "contacts/phone_number.h"
#include "contacts/vcard_import.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>

#include "config/config_files.h"
#include "config/file_io.h"
#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// Shows how the country code and national prefix of the line steer the result. With "44" and "0",
// "+44 20 7946 0000" loses +44 and gains the 0, giving 02079460000; the 00 form ends up the same.
// With "1" and an empty prefix, "+1 555 010 0142" becomes 5550100142. A number of another country
// keeps its plus and code and loses just the blanks.
TEST(ReduceNumber, AsTheLinesCallerIdSendsIt) {
    struct Case {
        const char* name;
        const char* written;
        const char* country;
        const char* prefix;
        // Number first, then problem. In each row exactly one of the two is empty: a number that
        // is refused has to come back with a reason and without digits.
        ReducedNumber reduced;
    } cases[] = {
        {"NANP line, international form", "+1 555 010 0142", "1", "", {"5550100142", ""}},
        {"UK line, international form", "+44 20 7946 0000", "44", "0", {"02079460000", ""}},
        {"UK line, 00 form", "0044 20 7946 0000", "44", "0", {"02079460000", ""}},
        {"another country keeps its plus", "+49 30 1234567", "1", "", {"+49301234567", ""}},
        {"tel: URI with an extension", "tel:+1-555-010-0142;ext=7", "1", "", {"5550100142", ""}},
        {"national form as written", "(555) 010-0143", "1", "", {"5550100143", ""}},
        {"UK national form", "020 7946 0000", "44", "0", {"02079460000", ""}},
        {"vanity number", "1-800-FLOWERS", "1", "", {"", "has letters"}},
        {"star code", "*67 555 0100", "1", "", {"", "has a character that is not part of a number"}},
        {"a plus inside", "555+0100", "1", "", {"", "has a character that is not part of a number"}},
        {"no digits", " - ", "1", "", {"", "has no digits"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReducedNumber r = reduceNumber(c.written, c.country, c.prefix);
        EXPECT_EQ(r.number, c.reduced.number);
        EXPECT_EQ(r.problem, c.reduced.problem);
    }
}

// A run of characters that cannot stay becomes one hyphen, and none is left at either end: the
// blank and the quote before Annie give a single "-", and the leading "../../" vanishes. Letters
// outside ASCII stay. A name with nothing left falls back to "contact", and 60 letters are cut to
// 40 before ".bmp" is added.
TEST(PictureFileName, StaysInThePictureFolder) {
    struct Case {
        std::string contact;
        std::string file;
    } cases[] = {
        {"John Doe", "John-Doe.bmp"}, {"../../etc/passwd", "etc-passwd.bmp"}, {"a/b\\c", "a-b-c.bmp"},
        {".hidden", "hidden.bmp"}, {"Jürgen Müller", "Jürgen-Müller.bmp"}, {"!!!", "contact.bmp"},
        {"Ann \"Annie\" Lee", "Ann-Annie-Lee.bmp"}, {std::string(60, 'x'), std::string(40, 'x') + ".bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureFileName(c.contact), c.file) << c.contact;
}

// Ends in a slash because the tests append bare file names to it.
const std::string kFixtures = std::string(RINGVANE_FIXTURES) + "/vcard/";

// What one run of the tool left behind: its exit code, or -1 when it did not exit by itself, and
// its standard output and standard error mixed in the order they were written.
struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool through the shell in the test's current working directory, so a test that expects
// files needs its TempDir made first. The arguments are pasted in unquoted: a blank separates two
// files, and a path holding blanks or shell characters would be taken apart.
ToolRun runImport(const std::string& args) {
    const std::string command = std::string(RINGVANE_BINARY_DIR) + "/ringvane-import " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Closing comes after the read loop has met the end of the output. Closing earlier could cut
    // the tool off with a broken pipe, and its exit code would then say nothing about the import.
    const int status = pclose(p);
    // A tool killed by a signal has no exit code; -1 matches none of the expected values, so a
    // crash fails the status check.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The text of one entry as the tool appends it, tabs included. The name goes between the brackets
// without escapes, so quotes in it stand as they are. An empty `wave` drops the WaveFile line,
// whereas an empty `bmp` still gives a BmpFile line with "". The closing blank line lets entries
// be joined by plain concatenation.
std::string entry(const std::string& name, const std::string& number, const std::string& bmp,
                  const std::string& wave = "") {
    return "[" + name + "]\nPhoneNumber\t\t= \"" + number + "\"\nMatchName\t\t= \"\"\n" +
           (wave.empty() ? "" : "WaveFile\t\t= \"" + wave + "\"\n") + "BmpFile\t\t= \"" + bmp +
           "\"\nClosePort\t\t= Disabled\nPrgRun\t\t\t= \"\"\nBlockCall\t\t= Disabled\n\n";
}

// Brings an image to one pixel format, since QImage's comparison also depends on the format and a
// PNG, a JPEG and a BMP may load in different ones. The image type is found from the bytes, not
// from a file name. Bytes that cannot be decoded give a null image.
QImage decoded(const QByteArray& bytes) { return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32); }

// Uses the same decoding as the expected images, so a comparison is between pixels, not between
// file bytes.
QImage picture(const fs::path& path) {
    return decoded(QByteArray::fromStdString(test::readFile(path)));
}

// The photo expected for John Doe and Jürgen Müller, and the one folded into a card in the
// line-end test further down.
constexpr const char* kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
// The photo expected for Ann and José. JPEG loses detail when it is encoded, but here it is just
// decoded, once by the tool and once by the test, and BMP keeps the decoded pixels exactly.
constexpr const char* kJpeg =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/"
    "2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/wAARCAACAAIDAREAAhEBAxEB/"
    "8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAAAAAAAAAAAAAHCf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/"
    "2gAMAwEAAhEDEQA/ADoDFU3/2Q==";

// Every exporter's file at once into a hand-written NAME.INI that already lists one number and a
// folder that already holds John-Doe.bmp: the file's own text stays as it was, comment included, and
// the new entries follow it. Then the same files again, which adds nothing and leaves NAME.INI as it
// was, byte for byte (the quoted names read back).
TEST(ImportTool, EveryExportersCardsAndEveryProblemInOneReport) {
    test::TempDir dir;
    // Laid out unlike the writer's own style: a comment, single blanks around the equals signs and
    // no empty keys. If the import rewrote the file from its entries instead of appending, the
    // comparison of the whole file would fail.
    const std::string handWritten =
        "; family first\n[Jane Existing]\nPhoneNumber = \"5550100142\"\nWaveFile = \"jane.wav\"\n";
    // The hand-written text ends in one line end, so the import puts one blank line between it and
    // the first new entry.
    const std::string existing = handWritten + "\n";
    test::writeFile(dir / "NAME.INI", handWritten);
    fs::create_directory(dir / "bmp");
    // Not an image at all, so overwriting it would show at once. The name is the one John Doe's
    // photo would get, which forces the tool on to John-Doe-2.bmp.
    test::writeFile(dir / "bmp/John-Doe.bmp", "kept as it is");

    // The report follows this order, so moving a name here means moving its lines in the expected
    // text too.
    const char* files[] = {"gnome-contacts.vcf", "kde-kaddressbook.vcf", "thunderbird.vcf", "android-contacts.vcf",
                           "ios.vcf", "broken.vcf", "not-a-vcard.txt", "missing.vcf"};
    std::string args;
    for (const char* f : files) args += " " + kFixtures + f;
    const ToolRun first = runImport(args);
    // The tool repeats each path as it was given, so its messages about these files begin with the
    // full fixture path.
    const std::string f = kFixtures;
    // Broken cards, a file without a vCard and a missing file are reported but do not make the run
    // fail.
    EXPECT_EQ(first.status, 0);
    // A number already listed drops that number, not the contact: John Doe loses 5550100142 to
    // Jane but is added with 5550100143. A contact with two numbers becomes two entries that share
    // one picture. The nine "Added" lines, two each for Jürgen, Ann and Johnny and one each for
    // John, Mary and José, match the count in the last line.
    EXPECT_EQ(first.out,
              f + "gnome-contacts.vcf card 1 \"John Doe\": number 5550100142 is already listed as \"Jane Existing\"; not added\n"
              "Added \"John Doe\" 5550100143, picture John-Doe-2.bmp\n"
              "Added \"Mary O'Brien\" 5550100144\n"
              "Added \"Jürgen Müller\" +49301234567, picture Jürgen-Müller.bmp\n"
              "Added \"Jürgen Müller\" 5550100145, picture Jürgen-Müller.bmp\n"
              "Added \"Ann \"Annie\" Lee\" 5550100146, picture Ann-Annie-Lee.bmp\n"
              "Added \"Ann \"Annie\" Lee\" 5550100147, picture Ann-Annie-Lee.bmp\n" +
              f + "android-contacts.vcf card 1 \"José García\": number 5550100142 is already listed as \"Jane Existing\"; not added\n"
              "Added \"José García\" 5550100148, picture José-García.bmp\n" +
              f + "android-contacts.vcf card 2 \"Pizza Roma\": number 1-800-FLOWERS has letters; not added\n" +
              f + "ios.vcf card 1 \"Johnny Appleseed\": the photo is in a format that cannot be read; added without a picture\n"
              "Added \"Johnny Appleseed\" 5550100149\n"
              "Added \"Johnny Appleseed\" +442079460000\n" +
              f + "broken.vcf card 1: has no name; skipped\n" +
              f + "broken.vcf card 2 \"Nobody Reachable\": has no telephone number; skipped\n" +
              f + "broken.vcf card 3: broken (no END:VCARD line); skipped\n" +
              f + "not-a-vcard.txt: holds no vCard (no BEGIN:VCARD line); skipped\n" +
              f + "missing.vcf: cannot be read; skipped\n"
              "9 entries added to NAME.INI\n");
    // Kept in a variable because the second run below has to leave exactly this text.
    const std::string names = existing + entry("John Doe", "5550100143", "John-Doe-2.bmp") +
                              entry("Mary O'Brien", "5550100144", "") +
                              entry("Jürgen Müller", "+49301234567", "Jürgen-Müller.bmp") +
                              entry("Jürgen Müller", "5550100145", "Jürgen-Müller.bmp") +
                              entry("Ann \"Annie\" Lee", "5550100146", "Ann-Annie-Lee.bmp") +
                              entry("Ann \"Annie\" Lee", "5550100147", "Ann-Annie-Lee.bmp") +
                              entry("José García", "5550100148", "José-García.bmp") +
                              entry("Johnny Appleseed", "5550100149", "") +
                              entry("Johnny Appleseed", "+442079460000", "");
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), names);

    // The pictures: each the card's photo, as BMP; the file that was there untouched.
    EXPECT_EQ(test::readFile(dir / "bmp/John-Doe.bmp"), "kept as it is");
    const QImage png = decoded(QByteArray::fromBase64(kPng));
    const QImage jpeg = decoded(QByteArray::fromBase64(kJpeg));
    // Two null images compare equal, so without these two checks an undecodable constant could
    // match an undecodable picture and the test would pass for nothing.
    ASSERT_FALSE(png.isNull());
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_EQ(picture(dir / "bmp/John-Doe-2.bmp"), png);
    EXPECT_EQ(picture(dir / "bmp/Jürgen-Müller.bmp"), png);
    EXPECT_EQ(picture(dir / "bmp/Ann-Annie-Lee.bmp"), jpeg);
    EXPECT_EQ(picture(dir / "bmp/José-García.bmp"), jpeg);
    // The decoder goes by content, so a JPEG copied unchanged under a .bmp name would pass the
    // pixel comparison. The first two bytes show that it was really converted.
    EXPECT_EQ(test::readFile(dir / "bmp/José-García.bmp").substr(0, 2), "BM");
    // The directory is listed in no particular order; the set sorts the names for the comparison.
    std::set<std::string> inFolder;
    for (const auto& e : fs::directory_iterator(dir / "bmp")) inFolder.insert(e.path().filename().string());
    // Four new files beside the old one: the second number of Jürgen and of Ann reuses the picture
    // of the first and does not start a "-2" file.
    EXPECT_EQ(inFolder, (std::set<std::string>{"Ann-Annie-Lee.bmp", "John-Doe-2.bmp", "John-Doe.bmp", "José-García.bmp",
                                               "Jürgen-Müller.bmp"}))
        << "no picture for the iOS card's unreadable photo";

    // Both files were imported above, now in the other order, and the report turns round with
    // them. Numbers added by the first run are found under their new entries, while 5550100142
    // still belongs to Jane.
    const ToolRun again = runImport(kFixtures + "thunderbird.vcf " + kFixtures + "gnome-contacts.vcf");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out,
              f + "thunderbird.vcf card 1 \"Ann \"Annie\" Lee\": number 5550100146 is already listed as \"Ann \"Annie\" Lee\"; not added\n" +
              f + "thunderbird.vcf card 1 \"Ann \"Annie\" Lee\": number 5550100147 is already listed as \"Ann \"Annie\" Lee\"; not added\n" +
              f + "gnome-contacts.vcf card 1 \"John Doe\": number 5550100142 is already listed as \"Jane Existing\"; not added\n" +
              f + "gnome-contacts.vcf card 1 \"John Doe\": number 5550100143 is already listed as \"John Doe\"; not added\n" +
              f + "gnome-contacts.vcf card 2 \"Mary O'Brien\": number 5550100144 is already listed as \"Mary O'Brien\"; not added\n"
              "Nothing added; NAME.INI is unchanged\n");
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), names);
}

// A NAME.INI the reader cannot take whole is never rewritten: the lines it could not read would go.
const std::string kHeld = "; being written\n[Jane]\nPhoneNumber = \"5550100142\"\n";

// The card file holds numbers and a photo that would be imported into a readable NAME.INI, so the
// refusal comes from the state of NAME.INI alone.
TEST(ImportTool, ANameFileWithErrorsIsLeftAsItWas) {
    test::TempDir dir;
    const std::string broken = "[Jane]\nPhoneNumber = 5550100142\n";  // a number without quotes
    test::writeFile(dir / "NAME.INI", broken);
    const ToolRun run = runImport(kFixtures + "gnome-contacts.vcf");
    // A refused import exits with 1, unlike a call without files, which exits with 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "NAME.INI: does not read without errors (see errlog.txt); nothing imported, the file is kept\n");
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), broken);
    // The refusal has to come before pictures are stored, or files would be left that no entry
    // names.
    EXPECT_FALSE(fs::exists(dir / "bmp"));
}

// An import that finds NAME.INI's write lock held by another writer for the whole wait says so, fails
// and writes nothing: neither the file nor a picture.
TEST(ImportTool, ANameFileAnotherWriterHoldsIsLeftAsItWas) {
    test::TempDir dir;
    test::writeFile(dir / "NAME.INI", kHeld);
    // Taken by the test process without waiting, and kept in scope until after the tool has run.
    // The relative name leads to the tool's NAME.INI because both work in the same directory.
    const FileLock lock = FileLock::take("NAME.INI", 0);
    // Without the lock the tool would simply import, and the checks below would fail for a
    // misleading reason.
    ASSERT_EQ(lock.state(), FileLock::State::Held);
    const long long start = monotonicMs();
    const ToolRun run = runImport(kFixtures + "gnome-contacts.vcf");
    // Just a lower bound: the time measured includes starting the tool, and a busy machine may
    // take longer.
    EXPECT_GE(monotonicMs() - start, kWriteLockWaitMs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "NAME.INI: another program kept it locked for 10 s; nothing imported, the file is kept\n");
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), kHeld);
    EXPECT_FALSE(fs::exists(dir / "bmp"));
    // Searched for instead of compared whole, because a log line begins with the date and time,
    // and pinning the clock in the test would not reach the tool's own process.
    EXPECT_NE(test::readFile(dir / "errlog.txt")
                  .find("File: 'NAME.INI'  Not written: another writer kept it locked for 10 s; the file is as that "
                        "writer left it\n"),
              std::string::npos);
}

// A folder without NAME.INI or bmp/ gets both; a name longer than an entry takes is cut, and said so.
TEST(ImportTool, AFolderWithoutNameIniGetsOne) {
    test::TempDir dir;
    // 104 characters, all ASCII, so cutting after 99 bytes cannot split a character; the entry's
    // name then ends in "zu Hohe".
    const std::string longName =
        "Maximilian Alexander Ferdinand Leopold Karl Friedrich Wilhelm Georg Ludwig Heinrich von und zu Hohenberg";
    const std::string keptName = longName.substr(0, 99);
    test::writeFile(dir / "long.vcf",
                    "BEGIN:VCARD\nVERSION:3.0\nFN:" + longName + "\nTEL:5550100160\nEND:VCARD\n");
    const ToolRun run = runImport("long.vcf " + kFixtures + "kde-kaddressbook.vcf");
    EXPECT_EQ(run.status, 0);
    // The report line names both names, and is itself cut at 200 bytes.
    const std::string said = "long.vcf card 1 \"" + keptName + "\": the name \"" + longName + "\" is cut to";
    EXPECT_EQ(run.out,
              said.substr(0, 200) + "...\n"
              "Added \"" + keptName + "\" 5550100160\n"
              "Added \"Jürgen Müller\" +49301234567, picture Jürgen-Müller.bmp\n"
              "Added \"Jürgen Müller\" 5550100145, picture Jürgen-Müller.bmp\n"
              "3 entries added to NAME.INI\n");
    // With no earlier text the file starts directly with the first entry, without a blank line
    // before it.
    EXPECT_EQ(test::readFile(dir / "NAME.INI"), entry(keptName, "5550100160", "") +
                                                    entry("Jürgen Müller", "+49301234567", "Jürgen-Müller.bmp") +
                                                    entry("Jürgen Müller", "5550100145", "Jürgen-Müller.bmp"));
    EXPECT_EQ(picture(dir / "bmp/Jürgen-Müller.bmp"), decoded(QByteArray::fromBase64(kPng)));
}

// A photo in a vector format is not read (an SVG can make Qt load the local files it names): the
// contact is added without a picture. A card's huge name is not echoed whole in the report.
TEST(ImportTool, VectorPhotosAreRefusedAndHugeValuesAreCutInTheReport) {
    test::TempDir dir;
    // The red rectangle makes this a drawable image even without the linked file, so a tool that
    // did read SVG would store a picture and the check for bmp/ at the end would fail.
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4\" "
        "height=\"4\"><image xlink:href=\"file:///etc/hostname\" width=\"4\" height=\"4\"/>"
        "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>";
    const std::string huge(100000, 'x');
    test::writeFile(dir / "cards.vcf",
                    "BEGIN:VCARD\nVERSION:4.0\nFN:Vector Face\nTEL:5550100170\nPHOTO:data:image/svg+xml;base64," +
                        svg.toBase64().toStdString() + "\nEND:VCARD\n"
                        "BEGIN:VCARD\nVERSION:3.0\nFN:" + huge + "\nTEL:5550100171\nEND:VCARD\n");
    const ToolRun run = runImport("cards.vcf");
    EXPECT_EQ(run.status, 0);
    // 130 bytes stand before the second name, which leaves room for 70 of its 100000 letters ahead
    // of the dots.
    const std::string cutName = "cards.vcf card 2 \"" + std::string(99, 'x') + "\": the name \"";
    EXPECT_EQ(run.out,
              "cards.vcf card 1 \"Vector Face\": the photo is in a format that cannot be read; added without a "
              "picture\n"
              "Added \"Vector Face\" 5550100170\n" +
                  cutName + std::string(200 - cutName.size(), 'x') + "...\n" +
                  "Added \"" + std::string(99, 'x') + "\" 5550100171\n"
                  "2 entries added to NAME.INI\n");
    EXPECT_FALSE(fs::exists(dir / "bmp"));
}

// Cards as phones and older programs write them: each row is one file, imported into an empty folder,
// which must add exactly one entry with the right name in UTF-8 (and the right picture).
TEST(ImportTool, CharacterSetsAndLineEndsOfEveryWriter) {
    // The PNG of kPng folded as iPhones fold it: 73 characters, then lines that begin with a blank.
    std::string foldedPhoto = "PHOTO;ENCODING=b;TYPE=PNG:";
    // Cuts the base64 text into pieces of 40, the last one shorter. The line end and the blank
    // before each later piece belong to the folding, not to the value, so the reader has to drop
    // them to get the photo back.
    for (std::size_t at = 0; at < std::strlen(kPng); at += 40)
        foldedPhoto += (at == 0 ? "" : "\r\r\n ") + std::string(kPng).substr(at, 40);
    struct Case {
        const char* name;
        // The file's raw bytes. The quoted-printable Shift_JIS row spells the same bytes as the
        // first row: "=8ER" is 8E 52, "=93c" is 93 63, and the "=" at the line's end joins the
        // next line. When adding a row, note that a \x escape swallows all hex digits after it, so
        // split the string if the next character is one.
        std::string card;
        // The name in UTF-8. A structured N holds the family name first and comes out the other
        // way round, so "Garc=EDa;Jos=E9" gives "José García". In the 0x5C row that byte is the
        // second half of 表 and of ソ, so the character set has to be decoded before backslashes are
        // taken as escapes. Without CHARSET, bytes that are not valid UTF-8 are read as
        // Windows-1252, where 8C is Œ.
        std::string contact;
        // Empty for a card without a photo; the report then names no picture and BmpFile stays "".
        std::string picture;
    } cases[] = {
        {"Shift_JIS", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=SHIFT_JIS:\x8E\x52\x93\x63\x91\xBE\x98\x59\r\n"
                      "TEL:5550100180\r\nEND:VCARD\r\n", "山田太郎", ""},
        {"Shift_JIS with 0x5C as a second byte (not a backslash, not a yen sign)",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B;\x95\x5C\r\n"
         "TEL:5550100180\r\nEND:VCARD\r\n", "表 ソニー", ""},
        {"Shift_JIS, quoted-printable", "BEGIN:VCARD\r\nVERSION:2.1\r\n"
         "FN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8ER=93c=\r\n=91=BE=98Y\r\n"
         "TEL:5550100180\r\nEND:VCARD\r\n", "山田太郎", ""},
        {"ISO-8859-1", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1:M\xDCLLER J\xD6RG\r\n"
                       "TEL:5550100180\r\nEND:VCARD\r\n", "MÜLLER JÖRG", ""},
        {"ISO-8859-1, quoted-printable, structured name",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Garc=EDa;Jos=E9;;;\r\n"
         "TEL:5550100180\r\nEND:VCARD\r\n", "José García", ""},
        {"UTF-8 without CHARSET", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ångström\r\n"
                                  "TEL:5550100180\r\nEND:VCARD\r\n", "Zoë Ångström", ""},
        {"Windows-1252 without CHARSET", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fran\xE7ois \x8Cuvre\r\n"
                                         "TEL:5550100180\r\nEND:VCARD\r\n", "François Œuvre", ""},
        {"CR CR LF line ends with a folded photo",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Appleseed;Johnny;;;\r\r\nFN:Johnny Appleseed\r\r\n"
         "TEL;type=CELL:5550100180\r\r\n" + foldedPhoto + "\r\r\nEND:VCARD\r\r\n",
         "Johnny Appleseed", "Johnny-Appleseed.bmp"},
        {"LF line ends, none after the last line",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Mary Smith\nTEL:5550100180\nEND:VCARD", "Mary Smith", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row: all cards carry the same number, so in a shared NAME.INI the
        // second row would be refused as already listed.
        test::TempDir dir;
        test::writeFile(dir / "card.vcf", c.card);
        const ToolRun run = runImport("card.vcf");
        EXPECT_EQ(run.status, 0);
        // A single entry is reported as "1 entry", not "1 entries".
        EXPECT_EQ(run.out, "Added \"" + c.contact + "\" 5550100180" +
                               (c.picture.empty() ? "" : ", picture " + c.picture) + "\n1 entry added to NAME.INI\n");
        EXPECT_EQ(test::readFile(dir / "NAME.INI"), entry(c.contact, "5550100180", c.picture));
        if (!c.picture.empty()) {
            // Equal pixels show that the folded base64 was put together again without a gap.
            EXPECT_EQ(picture(dir / "bmp" / c.picture), decoded(QByteArray::fromBase64(kPng)));
        }
    }
}

// A number is checked against NAME.INI's entries and the cards before it: the first entry that
// lists it is named, whether NAME.INI lists it twice or an earlier card added it.
TEST(ImportTool, ANumberListedTwiceNamesItsFirstEntry) {
    test::TempDir dir;
    test::writeFile(dir / "NAME.INI", "[First]\nPhoneNumber = \"5550100190\"\n\n[Second]\nPhoneNumber = \"5550100190\"\n");
    // Ann's 5550100191 is new when her card is read, so Bob's copy is refused in her name although
    // NAME.INI did not list it at the start. Bob's card holds 5550100192 twice: it is added once,
    // and the repeat within the card brings no line in the report.
    test::writeFile(dir / "cards.vcf",
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL:5550100190\nTEL:5550100191\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nTEL:5550100191\nTEL:5550100192\nTEL:5550100192\nEND:VCARD\n");
    const ToolRun run = runImport("cards.vcf");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "cards.vcf card 1 \"Ann\": number 5550100190 is already listed as \"First\"; not added\n"
                       "Added \"Ann\" 5550100191\n"
                       "cards.vcf card 2 \"Bob\": number 5550100191 is already listed as \"Ann\"; not added\n"
                       "Added \"Bob\" 5550100192\n"
                       "2 entries added to NAME.INI\n");
}

// Needs no TempDir, as the tool stops at the usage text.
TEST(ImportTool, WithoutFilesItTellsHowToUseIt) {
    const ToolRun run = runImport("");
    // 2 tells a wrong call apart from an import that was refused, which gives 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "usage: ringvane-import FILE...\n"
                       "Adds the telephone numbers of the vCard files FILE... to NAME.INI in the working directory.\n");
}

}  // namespace
}  // namespace rv
