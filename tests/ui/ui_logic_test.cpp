// The desktop's pure parts: banner boxes, text decoding, log lines, menu texts, picture paths.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ui/banner_layout.h"
#include "ui/log_lines.h"
#include "ui/menu_table.h"
#include "ui/picture.h"
#include "ui/window_place.h"

namespace rv {
namespace {

// The expected widths are the client width divided by the character count, rounded down, then
// scaled by 100/65 and rounded down again: 640 / 10 = 64 gives 98, 640 / 11 = 58 gives 89. Top and
// bottom heights are two fifths of the client height, so 399 gives 159. The middle line is 50 high
// at both 400 and 240. At width 9 with 10 characters the first division already yields 0, and
// scaling cannot bring it back. A count of 0 is taken as 1, which also avoids dividing by zero.
TEST(BannerCharBox, FollowsTheIntegerFormula) {
    struct Case {
        const char* name;
        BannerLine line;
        int width, height, characters;
        CharBox expected;
    } cases[] = {
        {"top line of 10 characters in 640x400", BannerLine::Top, 640, 400, 10, {98, 160}},
        {"middle line of 11 characters in 640x400", BannerLine::Middle, 640, 400, 11, {89, 50}},
        {"bottom line is as high as the top line", BannerLine::Bottom, 640, 400, 10, {98, 160}},
        {"heights round down", BannerLine::Top, 640, 399, 10, {98, 159}},
        {"width divides before it scales", BannerLine::Top, 641, 400, 10, {98, 160}},
        {"one blank fills the width", BannerLine::Middle, 640, 240, 1, {984, 50}},
        {"narrower than the text gives width 0", BannerLine::Top, 9, 400, 10, {0, 160}},
        {"no characters counts as one", BannerLine::Bottom, 65, 5, 0, {100, 2}},
        {"an empty client area", BannerLine::Top, 0, 0, 5, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bannerCharBox(c.line, c.width, c.height, c.characters), c.expected) << c.name;
}

// The fallback is decided for the whole string: one cut sequence at the end, as in "caf\xC3",
// makes every byte be read as a single character. Windows-1252 and Latin-1 agree from 0xA0 up, so
// those cases can be written with fromLatin1; only bytes such as 0x80, 0x93 and 0x94 need the
// Windows table. The literals are split before "A" because a hex escape would otherwise swallow
// that letter as another digit.
TEST(DisplayString, ShowsUtf8WhenValidElseWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        QString expected;
    } cases[] = {
        {"plain ASCII", "JOHN DOE", QStringLiteral("JOHN DOE")},
        {"valid UTF-8", "Jos\xC3\xA9", QString::fromUtf8("Jos\xC3\xA9")},
        {"a lone 8-bit byte is Latin-1", "Jos\xE9", QString::fromLatin1("Jos\xE9")},
        {"a cut UTF-8 sequence is Latin-1", "caf\xC3", QString::fromLatin1("caf\xC3")},
        {"Windows-1252 euro and quotes", "\x80 \x93" "A\x94", QString::fromUtf8("\xE2\x82\xAC \xE2\x80\x9C" "A\xE2\x80\x9D")},
        {"empty stays empty", "", QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(displayString(c.bytes), c.expected) << c.name;
    // The blank gives an empty field one character to lay out, the "one blank" case of the box
    // test above.
    EXPECT_EQ(bannerString(""), QStringLiteral(" ")) << "an empty banner field is one blank";
    EXPECT_EQ(bannerCallerString("O"), QStringLiteral("Out of area"));
    EXPECT_EQ(bannerCallerString("P"), QStringLiteral("Private"));
    EXPECT_EQ(bannerCallerString("OP"), QStringLiteral("OP")) << "only the lone letters are reasons";
    EXPECT_EQ(bannerCallerString(""), QStringLiteral(" "));
    // The telephone symbol takes two UTF-16 units, so the QString has size 4 while the count must
    // be 3. Counting units would make the character box too narrow.
    EXPECT_EQ(characterCount(QString::fromUtf8("a\xF0\x9F\x93\x9E" "b")), 3) << "a symbol beyond 16 bits is one";
}

TEST(MenuTable, RowsAreConsistent) {
    std::set<int> ids;
    std::set<uint32_t> options;
    std::set<std::pair<int, char>> mnemonics;  // (menu, letter): Alt plus a letter reaches one item only
    for (const MenuItem& item : kMenuItems) {
        // Separators are skipped before the id and text checks, so they need neither a unique id
        // nor a mnemonic.
        if (item.kind == MenuKind::Separator) continue;
        EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id " << item.id;
        // The tilde stands before the mnemonic letter, so it must exist and must not end the text.
        // This is an ASSERT because the code below indexes tilde + 1; a failure ends the whole
        // test and leaves later rows unchecked.
        const std::size_t tilde = item.text.find('~');
        ASSERT_TRUE(tilde != std::string_view::npos && tilde + 1 < item.text.size()) << item.text;
        EXPECT_EQ(item.text.find('~', tilde + 1), std::string_view::npos) << item.text;
        // Lower case makes "~S" and "~s" clash, as Alt plus a letter ignores case. The cast to
        // unsigned char is needed because std::tolower is undefined for negative char values.
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(item.text[tilde + 1])));
        EXPECT_TRUE(mnemonics.insert({item.parent, letter}).second) << "mnemonic taken twice: " << item.text;
        // Parent 0 marks a top-level entry; any other parent must be the id of a submenu row in
        // the same table.
        if (item.parent != 0) {
            const MenuItem* parent = findMenuItem(item.parent);
            ASSERT_NE(parent, nullptr) << item.id;
            EXPECT_EQ(parent->kind, MenuKind::Submenu) << item.id;
        }
        if (item.kind == MenuKind::Check) {
            EXPECT_TRUE(options.insert(item.option).second) << "two items share the option of " << item.id;
        }
    }
    // Adding or removing a check item means changing this number as well.
    EXPECT_EQ(options.size(), 12u);
}

// The tray's menu: distinct mnemonics, and every item is a command the main window runs (a check
// item the very option of the Option menu's row) or one of the tray's own.
TEST(MenuTable, TrayRowsRunTheMainWindowsCommands) {
    // One set of letters is enough here, without the parent as part of the key, because each item
    // must hang directly under cmd::trayMenu.
    std::set<char> mnemonics;
    for (const MenuItem& item : kTrayItems) {
        if (item.kind == MenuKind::Separator) continue;
        EXPECT_EQ(item.parent, cmd::trayMenu) << item.text;
        const std::size_t tilde = item.text.find('~');
        ASSERT_TRUE(tilde != std::string_view::npos && tilde + 1 < item.text.size()) << item.text;
        EXPECT_TRUE(mnemonics.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(item.text[tilde + 1])))).second)
            << "mnemonic taken twice: " << item.text;
        const MenuItem* main = findMenuItem(item.id);
        // The tray's own two commands must be absent from the main table; they skip the comparison
        // below, which would otherwise dereference null.
        if (item.id == cmd::showHideWindow || item.id == cmd::lastCalls) {
            EXPECT_EQ(main, nullptr) << item.text;
            continue;
        }
        ASSERT_NE(main, nullptr) << item.text;
        EXPECT_EQ(main->kind, item.kind) << item.text;
        EXPECT_EQ(main->option, item.option) << item.text;
    }
    EXPECT_EQ(findTrayItem(cmd::muteSounds)->option, flag::muteSounds);
    const std::string_view hide = kHideWindowText;
    // The loop has already shown that the tray text contains a tilde, so the two positions cannot
    // be equal merely because both searches failed.
    EXPECT_EQ(hide.find('~'), findTrayItem(cmd::showHideWindow)->text.find('~')) << "the same mnemonic either way";
}

// A call line as log.txt has it: the time stamp and a blank, the name column (18 and a blank), the
// number column (11, or the number and a blank), the received name.
std::string callLine(const char* time, const char* name, const char* number, const char* received) {
    // The name is padded and cut to 18 characters, the number only padded to 11. With an
    // 11-character stamp the number therefore starts at offset 31, and the received name at 42 for
    // a short number.
    char line[512];
    std::snprintf(line, sizeof line, "%s %-18.18s %-11s%s", time, name, number, received);
    std::string s(line);
    // A number of 11 or more characters gets no padding, so its separating blank is inserted here:
    // "015112345678" moves the received name to offset 44. The search takes the first match, so
    // such a number must not also occur in the time or the name.
    if (std::string_view(number).size() >= 11) s.insert(s.find(number) + std::string_view(number).size(), " ");
    return s + "\n";
}

TEST(LastCallLines, TheNewestCallsOfTheLogInShortLines) {
    // The paging note quotes a complete call line, stamp included, and must still not count as a
    // call. The empty line and the "\r\n" ending are there to be tolerated too.
    const std::string log = callLine("12/15 14:03", "John Doe", "5550142", "DOE JOHN") +
                            callLine("12/15 14:05", "", "5550199", "SMITH JOHN") + "\n" +
                            "12/15 14:06 Paging 555-0199 with '12/15 14:05  5550199 SMITH JOHN'\n" +
                            callLine("12/15 14:07", "NO ID SENT", "NO ID SENT", "") +
                            callLine("12/15 14:08", "", "P", "") +
                            callLine("12/15 14:09", "Acme & Sons", "8005551234", "ACME SALES(Call Blocked)") +
                            callLine("12/15 14:10", "Anna Smith", "015112345678", "SMITH ANNA") +
                            "12/16 00:00 Clearing all pages\r\n";
    // Six calls come back, newest first, since the limit of 10 is not reached. Fields are joined
    // by two blanks and empty ones dropped. "P" is spelled out, and "NO ID SENT", logged as both
    // name and number, appears once.
    EXPECT_EQ(lastCallLines(log, 10), (std::vector<std::string>{
                                          "12/15 14:10  Anna Smith  015112345678  SMITH ANNA",
                                          "12/15 14:09  Acme & Sons  8005551234  ACME SALES(Call Blocked)",
                                          "12/15 14:08  Private",
                                          "12/15 14:07  NO ID SENT",
                                          "12/15 14:05  5550199  SMITH JOHN",
                                          "12/15 14:03  John Doe  5550142  DOE JOHN",
                                      }));
    EXPECT_EQ(lastCallLines(log, 2).size(), 2u);
    EXPECT_EQ(lastCallLines(log, 2).back(), "12/15 14:09  Acme & Sons  8005551234  ACME SALES(Call Blocked)");
    EXPECT_EQ(lastCallLines("", 8), std::vector<std::string>{});
    // The line comes to 242 characters before its newline, which fits callLine's buffer of 512
    // uncut.
    const std::string longName = callLine("12/15 14:11", "Someone", "5550100", std::string(200, 'X').c_str());
    EXPECT_EQ(lastCallLines(longName, 8),
              std::vector<std::string>{"12/15 14:11  Someone  5550100  " + std::string(200, 'X')})
        << "a long line is one call, not pieces";
}

// Each line of the log taken apart as the Calls window shows it: "call" lines with their fields, notes
// with their text.
TEST(LogRecords, TakeEveryLineApart) {
    // Flattening a record into one string lets a single comparison cover its kind and all the
    // fields shown; the brackets make an empty stamp visible.
    auto describe = [](const LogRecord& r) {
        // A note's text keeps the stamp at its front, although the stamp is also held separately.
        if (!r.isCall) return "note [" + r.stamp + "] " + r.text;
        return "call [" + r.stamp + "] name=" + r.name + " number=" + r.number +
               " received=" + r.received + (r.blocked ? " blocked" : "");
    };
    // Unlike the short lines above, records keep the raw "P", and "(Call Blocked)" is taken off
    // the received name and turned into the blocked flag.
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    } cases[] = {
        {"a listed caller", callLine("12/15 14:03", "John Doe", "5550142", "DOE JOHN"),
         "call [12/15 14:03] name=John Doe number=5550142 received=DOE JOHN"},
        {"an unlisted caller", callLine("12/15 14:05", "", "5550199", "SMITH JOHN"),
         "call [12/15 14:05] name= number=5550199 received=SMITH JOHN"},
        {"blocked, the note right after the name",
         callLine("12/15 14:09", "Acme", "8005551234", "ACME SALES(Call Blocked)"),
         "call [12/15 14:09] name=Acme number=8005551234 received=ACME SALES blocked"},
        {"a number longer than its column",
         callLine("12/15 14:10", "Anna", "015112345678", "SMITH ANNA"),
         "call [12/15 14:10] name=Anna number=015112345678 received=SMITH ANNA"},
        {"private, nothing received", callLine("12/15 14:08", "", "P", ""),
         "call [12/15 14:08] name= number=P received="},
        {"a page note", "12/15 14:06 Paging pager-1 with 'x'\n",
         "note [12/15 14:06] 12/15 14:06 Paging pager-1 with 'x'"},
        {"a line without a stamp", "something else\r\n", "note [] something else"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(parseLogLine(c.line)), c.expected) << c.name;
    // The cases are picked by position, a call and a page note, so reordering the table changes
    // this log. Their lines already end in a newline, hence the extra ones produce empty lines.
    const std::vector<LogRecord> all =
        logRecords("\n" + cases[0].line + "\n\n" + cases[5].line + "last without end");
    // Guards the access to all[2], which also shows that records come in file order, not newest
    // first.
    ASSERT_EQ(all.size(), 3u) << "empty lines are no records";
    EXPECT_EQ(describe(all[2]), "note [] last without end");
}

TEST(ClampToScreens, ASavedWindowComesBackWhollyOnAScreenThatExists) {
    // The second screen is shorter and ends at x = 3200, y = 994. A 640x240 window saved at (3000,
    // 900) is thus pushed back to 3200 - 640 = 2560 and 994 - 240 = 754. One that touches no
    // screen goes to the first: 1920 - 640 = 1280 and 1050 - 240 = 810.
    const QRect left(0, 0, 1920, 1050), right(1920, 0, 1280, 994);
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"inside a screen: as saved", {100, 100, 640, 240}, {left, right}, {100, 100, 640, 240}},
        {"on the second screen: stays there", {2000, 50, 640, 240}, {left, right}, {2000, 50, 640, 240}},
        {"from a monitor that is gone: onto the first", {4000, 1500, 640, 240}, {left, right}, {1280, 810, 640, 240}},
        {"left of every screen", {-900, 100, 640, 240}, {left}, {0, 100, 640, 240}},
        {"over the edge of the screen it mostly lies on", {3000, 900, 640, 240}, {left, right}, {2560, 754, 640, 240}},
        {"taller than the screen: as tall as the screen", {10, 10, 800, 1400}, {left}, {10, 0, 800, 1050}},
        {"no screens known: as saved", {4000, 1500, 640, 240}, {}, {4000, 1500, 640, 240}},
    };
    for (const Case& c : cases) EXPECT_EQ(clampToScreens(c.saved, c.screens), c.expected) << c.name;
}

// Qt reads a single ampersand as the mnemonic mark, so a literal one has to be doubled or it would
// vanish from the menu and underline the next character.
TEST(QtMenuText, TurnsTheTildeIntoTheMnemonicAndKeepsAmpersands) {
    EXPECT_EQ(qtMenuText("~Override Sch. & Page Now"), "&Override Sch. && Page Now");
    EXPECT_EQ(qtMenuText("E~xit"), "E&xit");
    EXPECT_EQ(qtMenuText("Log Pages"), "Log Pages");
}

}  // namespace
}  // namespace rv
