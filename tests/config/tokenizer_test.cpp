/*
 * Checks how configuration text is cut into tokens, and how tokens are spelled back as words. Each
 * scan runs on a ParserScratch that holds the input, the line count and the values of the latest
 * token, so a token must be described before nextToken is called again. The table-driven test
 * turns a whole input into one line of text and compares it with the expected line. The other
 * tests read a single word or two and look at the scratch fields directly, walking kKeywords and
 * kSettings so that a row added to either is covered at once.
 */
#include "config/tokenizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "config/keywords.h"
#include "state/text.h"

namespace rv {
namespace {

// Makes control and non-ASCII bytes visible, so that a failed comparison can be read: the two
// bytes of é come out as \xc3\xa9 and a carriage return as \x0d. The loop variable is unsigned
// because a negative char would reach %02x as a wide value such as ffffffc3. A backslash is copied
// as it stands, so the result can't be turned back into the input without doubt.
std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\f') out += "\\f";
        else if (c == '\v') out += "\\v";
        else if (c < 0x20 || c >= 0x7f) {
            // Four characters and the closing zero are needed, since an unsigned char never takes
            // more than two hex digits.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

// One token as the grammar sees it, with the values it carries.
std::string describe(Tok t, const ParserScratch& s) {
    std::string text = escaped(textOf(s.tokenText));
    switch (t) {
    case Tok::Number: return "num:" + std::to_string(s.value) + "/" + text;
    case Tok::Time: return "time:" + std::to_string(s.hour) + ":" + std::to_string(s.minute);
    case Tok::String: return "str:\"" + text + "\"";
    case Tok::Section: return "sec:[" + text + "]";
    case Tok::Error:
        // A nonzero openQuote marks a text whose closing character was not found on its line, and
        // tells which character opened it: a quote of either kind or '['. The line "[Smith" thus
        // shows as open:[Smith, while an unknown word, with openQuote zero, shows as err:'word'.
        return s.openQuote ? "open:" + std::string(1, s.openQuote) + text : "err:'" + text + "'";
    case Tok::Day: return "day:" + std::to_string(s.day);
    case Tok::EndOfLine: return "EOL";
    // The key is printed from the table row that s.setting points to, not from the input, so
    // STOPBITS shows as StopBits and a wrong row index shows up as a wrong name.
    case Tok::SwitchKey: return "switch-key:" + std::string(kSettings[s.setting].key);
    case Tok::NumberKey: return "number-key:" + std::string(kSettings[s.setting].key);
    case Tok::TextKey: return "text-key:" + std::string(kSettings[s.setting].key);
    case Tok::ChoiceKey: return "choice-key:" + std::string(kSettings[s.setting].key);
    case Tok::PositionKey: return "position-key:" + std::string(kSettings[s.setting].key);
    case Tok::Choice: return "choice:" + text + "=" + std::to_string(s.value);
    default: break;
    }
    // Keywords by their text; a value word also with the value it gave.
    const Keyword* row = nullptr;
    // The first row with this token supplies the spelling. A token that gets this far must have a
    // row in kKeywords, because row is dereferenced below; a new token without one needs its own
    // case in the switch above.
    for (const Keyword& k : kKeywords)
        if (!row && k.token == t) row = &k;
    std::string out = row->text;
    // Whether a value is shown depends on the row, but the number comes from the scratch, so the
    // text shows what nextToken really stored.
    if (row->value != kNoValue) out += "=" + std::to_string(s.value);
    return out;
}

// The cast to unsigned char is needed here and in upperCase: the character functions are undefined
// for negative values other than EOF, which bytes above 0x7f can be where char is signed.
std::string lowerCase(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upperCase(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A scan's result: the described tokens joined by single blanks, and the line counter as it stood
// at the end of the input. The counter counts line ends passed, so "Baud = 9600" without one gives
// 0.
struct Tokens {
    std::string list;
    int lines;
};

// Scans to the end of the input. EndOfFile stops the loop and is not listed, so an empty or blank
// input gives an empty list.
Tokens tokensOf(std::string_view input) {
    ParserScratch s;
    s.input = input;
    std::string out;
    for (Tok t = nextToken(s); t != Tok::EndOfFile; t = nextToken(s)) {
        if (!out.empty()) out += ' ';
        out += describe(t, s);
    }
    return {out, s.line};
}

// One row of the table below. The line count can exceed the number of EOL tokens, because a
// comment takes its line end with it: ";\nBaud\n" passes two line ends but lists one EOL.
struct TokenCase {
    const char* name;
    std::string input;
    std::string tokens;
    int lines;
};

TEST(Tokenizer, CutsAndClassifiesWords) {
    const std::string x98(98, 'x'), x99(99, 'x'), x100(100, 'x');
    // These sit at the 99-byte word limit. After 98 x's, é would end at byte 100 and is dropped
    // whole; after 97 it ends at byte 99 and stays, and what follows it is cut.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";  // two and three bytes of UTF-8
    // Inputs holding a zero byte are built with an explicit length, since a string made from a
    // plain literal would end at that byte. The length must be corrected when such an input is
    // edited.
    const TokenCase cases[] = {
        {"equals ends a word and is read again", "Baud=9600\n", "number-key:Baud = num:9600/9600 EOL",
         1},
        {"blanks around equals", "DataBits = 8\n", "number-key:DataBits = num:8/8 EOL", 1},
        {"lone semicolon is a comment to its line end", ";\nBaud\n", "; number-key:Baud EOL", 2},
        {"comment runs over equals and quotes", "; a = \"b\n=\n", "; = EOL", 2},
        {"comment at the end of the input", "Baud ; speed", "number-key:Baud ;", 0},
        {"semicolon starting a word is no comment", ";note\n", "err:';note' EOL", 1},
        {"section keeps blanks and commas", "[Smith, John]\n", "sec:[Smith, John] EOL", 1},
        {"quoted text keeps blanks and equals", "\"a = b\"\n", "str:\"a = b\" EOL", 1},
        {"letters before a quote join the string", "abc\"def ghi\"\n", "str:\"abcdef ghi\" EOL", 1},
        {"empty string", "\"\"\n", "str:\"\" EOL", 1},
        {"single quotes hold double quotes", "'say \"hi\"'\n", "str:\"say \"hi\"\" EOL", 1},
        {"a section holds quotes", "[a\"b]\n", "sec:[a\"b] EOL", 1},
        {"text right after a closing quote is a new word", "\"ab\"cd\n", "str:\"ab\" err:'cd' EOL", 1},
        {"a quoted part ends with its line", "\"a\nb\"\nx\n", "open:\"a EOL open:\"b EOL err:'x' EOL",
         3},
        {"a section ends with its line", "[Smith\nPort = \"1\"\n",
         "open:[Smith EOL text-key:Port = str:\"1\" EOL", 2},
        {"numbers and times", "8:30 830 -5 -abc 1.5 12abc -\n",
         "time:8:30 num:830/830 num:-5/-5 num:0/-abc num:1/1.5 num:12/12abc num:0/- EOL", 1},
        {"times that cannot be read whole", "8: 12:30:45 1a:30 7:-5\n",
         "time:8:0 time:12:30 time:1:0 time:7:-5 EOL", 1},
        {"keywords ignore case", "enabled ENABLED Disabled zOOm\n",
         "Enabled=1 Enabled=1 Disabled=0 choice:zOOm=1 EOL", 1},
        {"window states and parity", "Icon Zoomed closed odd\n",
         "Icon=2 Zoomed=3 Closed=0 choice:odd=79 EOL", 1},
        {"settings keys by their kind, in any case", "pager STOPBITS Port parity ViewWinPosition\n",
         "switch-key:Pager number-key:StopBits text-key:Port choice-key:Parity "
         "position-key:ViewWinPosition EOL",
         1},
        {"day names long and short", "Mon Monday Sunday sun WeekDay everyday\n",
         "day:1 day:1 day:0 day:0 day:7 day:8 EOL", 1},
        {"the input's end ends the last word", "Baud = 9600", "number-key:Baud = num:9600/9600", 0},
        {"a keyword as the input's last bytes", "BlockCall = Enabled", "BlockCall = Enabled=1", 0},
        {"closed string at the end is whole", "PageWho = \"x\"", "text-key:PageWho = str:\"x\"", 0},
        {"an unclosed quote costs its line only", "Port = \"COM1\nBaud = 1\n",
         "text-key:Port = open:\"COM1 EOL number-key:Baud = num:1/1 EOL", 2},
        {"a quote open at the input's end", "Port = 'COM1", "text-key:Port = open:'COM1", 0},
        {"plus is unknown; star and comma are reserved", "+ * ,\n", "err:'+' * , EOL", 1},
        {"plus inside a word splits it", "a+b\n", "err:'a' err:'+' err:'b' EOL", 1},
        {"form feed and vertical tab belong to the word", "a\fb\vc\n", "err:'a\\fb\\vc' EOL", 1},
        {"carriage returns are skipped", "Baud\r=\r9600\r\n\r\n",
         "number-key:Baud = num:9600/9600 EOL EOL", 2},
        {"zero byte ends a word and stands alone", std::string("ab\0cd\n", 6),
         "err:'ab' err:'' err:'cd' EOL", 1},
        {"zero byte ends a quoted text", std::string("\"ab\0c\"\n", 7), "str:\"ab\" err:'' open:\"c EOL",
         1},
        {"word of 98 characters", x98 + "=\n", "err:'" + x98 + "' = EOL", 1},
        {"word of 99 characters", x99 + "=\n", "err:'" + x99 + "' = EOL", 1},
        {"word of 100 characters keeps 99", x100 + "=\n", "err:'" + x99 + "' = EOL", 1},
        {"long word then next word", std::string(5000, 'x') + " Baud\n",
         "err:'" + x99 + "' number-key:Baud EOL", 1},
        {"long string keeps 99", "\"" + std::string(300, 'q') + "\"=\n",
         "str:\"" + std::string(99, 'q') + "\" = EOL", 1},
        {"a cut never splits a UTF-8 character", x98 + e + "=\n", "err:'" + x98 + "' = EOL", 1},
        {"a character that ends at 99 bytes is kept", std::string(97, 'x') + e + "x=\n",
         "err:'" + std::string(97, 'x') + escaped(e) + "' = EOL", 1},
        {"a quoted text is cut between characters too", "\"" + x98 + euro + "\"\n",
         "str:\"" + x98 + "\" EOL", 1},
        {"empty input", "", "", 0},
        {"blanks only", " \t\r ", "", 0},
    };
    for (const TokenCase& c : cases) {
        Tokens got = tokensOf(c.input);
        EXPECT_EQ(got.list, c.tokens) << c.name;
        EXPECT_EQ(got.lines, c.lines) << c.name;
    }
}

// Every keyword reads back as its own token with its value, in any letter case, so no row is
// shadowed by an earlier one.
TEST(Tokenizer, EveryKeywordRowReadsAsItsToken) {
    for (const Keyword& k : kKeywords) {
        std::string asWritten = k.text;
        for (const std::string& text : {asWritten, lowerCase(asWritten), upperCase(asWritten)}) {
            ParserScratch s;
            // A marker value: a keyword row with kNoValue must leave s.value alone, and -7 still
            // being there proves it. Day rows are checked through s.day instead.
            s.value = -7;
            std::string input = text + " ";
            s.input = input;
            Tok t = nextToken(s);
            EXPECT_EQ(t, k.token) << escaped(text);
            if (k.token == Tok::Day)
                EXPECT_EQ(s.day, k.value) << text;
            else
                EXPECT_EQ(s.value, k.value == kNoValue ? -7 : k.value) << escaped(text);
            // A keyword must not be taken for a settings key, so no row of kSettings may be
            // recorded.
            EXPECT_EQ(s.setting, -1) << escaped(text);
        }
    }
}

// Every settings key reads as the token of its kind with its own row, and every choice word as a
// Choice with its value, in any letter case.
TEST(Tokenizer, EverySettingsKeyAndChoiceWordReadsAsItsRow) {
    // Reads one word with a fresh scratch and copies out what the token carried. The text is taken
    // by value so that a blank can be added to end the word.
    auto read = [](std::string text, int32_t& setting, int32_t& value) {
        ParserScratch s;
        s.value = -7;
        text += " ";
        s.input = text;
        Tok t = nextToken(s);
        setting = s.setting;
        value = s.value;
        return t;
    };
    for (int32_t row = 0; row < kSettingCount; ++row) {
        const Setting& r = kSettings[row];
        for (std::string text : {std::string(r.key), upperCase(r.key), lowerCase(r.key)}) {
            // Both start at values the checks below would reject, so a pass can only come from
            // what read copied out.
            int32_t setting = -1, value = 0;
            EXPECT_EQ(read(text, setting, value), keyTokenOf(r.kind)) << text;
            EXPECT_EQ(setting, row) << text;
            EXPECT_EQ(value, -7) << text;
        }
        // StopBits rows have choices too, but their words are numbers: 1.5 reads as a Number
        // token, not as a Choice.
        if (r.kind != SettingKind::Choice) continue;
        for (const Choice& c : r.choices) {
            for (std::string text : {std::string(c.word), upperCase(c.word), lowerCase(c.word)}) {
                int32_t setting = -1, value = 0;
                // Speak's Enabled and Disabled are the switch words; the grammar takes them as its choices.
                const Tok expected = lowerCase(c.word) == "enabled"    ? Tok::Enabled
                                     : lowerCase(c.word) == "disabled" ? Tok::Disabled
                                                                       : Tok::Choice;
                EXPECT_EQ(read(text, setting, value), expected) << text;
                EXPECT_EQ(value, c.value) << text;
                // Comparing addresses shows that the lookup finds this very choice, so no earlier
                // word of the same setting hides it.
                EXPECT_EQ(findChoice(r, text), &c) << text;
            }
        }
    }
}

// Starts with values left over from an earlier position line. The key itself has to clear them, or
// the numbers that follow would be added behind the old ones.
TEST(Tokenizer, PositionKeywordEmptiesCollectedValues) {
    ParserScratch s;
    s.positionCount = 3;
    s.positions[0] = 99;
    std::string input = "ViewWinPosition ";
    s.input = input;
    EXPECT_EQ(nextToken(s), Tok::PositionKey);
    EXPECT_EQ(s.positionCount, 0);
    EXPECT_EQ(s.positions[0], 0);
    EXPECT_EQ(s.setting, settingIndex("ViewWinPosition"));
}

// Reading a second time moves the first into prevHour and prevMinute, so both times of a line such
// as "PageFromTo = Fri 18:00 23:30" are at hand after the second. Minutes are printed without
// padding here, hence 22:0.
TEST(Tokenizer, TimeKeepsThePreviousTime) {
    ParserScratch s;
    std::string input = "22:00 6:30 ";
    s.input = input;
    nextToken(s);
    nextToken(s);
    EXPECT_EQ((std::to_string(s.prevHour) + ":" + std::to_string(s.prevMinute) + "-" + std::to_string(s.hour) + ":" +
               std::to_string(s.minute)),
              "22:0-6:30");
}

// Several rows can share a token, and keywordText gives the first: Day is spelled Monday, although
// Sunday has the lower value.
TEST(Keywords, TokensAreSpelledByTheirFirstRow) {
    EXPECT_STREQ(keywordText(Tok::Day), "Monday");
    EXPECT_STREQ(keywordText(Tok::PageFromTo), "PageFromTo");
    EXPECT_STREQ(keywordText(Tok::EndOfLine), "\n");
    EXPECT_STREQ(keywordTextByValue(Tok::Day, Tok::Day, 0), "Sunday");
    EXPECT_STREQ(keywordTextByValue(Tok::Day, Tok::Day, 7), "WeekDay");
    // The two tokens bound a range of keywords, and the value picks the word within it: 3 gives
    // Zoomed and 0 gives Closed. The value 4 belongs to no window state and gives null.
    EXPECT_STREQ(keywordTextByValue(Tok::Open, Tok::Zoomed, 3), "Zoomed");
    EXPECT_STREQ(keywordTextByValue(Tok::Open, Tok::Zoomed, 0), "Closed");
    // Tokens that stand for a class of words rather than one fixed word have no spelling, so a
    // caller must be ready for null.
    EXPECT_EQ(keywordText(Tok::Number), nullptr);
    EXPECT_EQ(keywordText(Tok::SwitchKey), nullptr);
    EXPECT_EQ(keywordText(Tok::Error), nullptr);
    EXPECT_EQ(keywordTextByValue(Tok::Open, Tok::Zoomed, 4), nullptr);
}

}  // namespace
}  // namespace rv
