#pragma once
// The configuration vocabulary: every keyword of SETUP.INI and NAME.INI with the token it stands for,
// except the settings' keys and value words, which kSettings (state/settings.h) holds.
//
// The tokenizer matches words against kKeywords in row order, ignoring letter case; the writers walk
// the same table the other way to spell a token, so a token is always written with the text of its
// first row ("Monday", never "Mon"). Several rows may share a token (the day names); the enum holds
// one enumerator per token, in the order of the token's first row, and the checks below keep the two
// in step. Tokens that no keyword spells (numbers, strings, ...) follow the keyword tokens.

#include <cstdint>
#include <iterator>

namespace rv {

// ORDER KEYWORDS: one enumerator per distinct token of kKeywords, in the order of its first row.
enum class Tok : uint8_t {
    Star, Equals, Comment, Comma, LeftBrace, RightBrace, EndOfLine,
    Enabled, Disabled, On, Off, True, False,
    Open, Closed, Icon, Zoomed,
    PageTime, WaveFile, BmpFile, ClosePort, PrgRun, MatchName,
    Day,
    ViewPicture,
    PhoneNumber, RingWav, PageClear, PageFromTo, BlockCall,
    // Tokens that no keyword spells.
    EndOfFile, Number, Time, String, Section,
    // A key of kSettings (state/settings.h), by the kind of value it takes; StopBits is a NumberKey.
    SwitchKey, NumberKey, TextKey, ChoiceKey, PositionKey,
    Choice,  // a word of some Choice setting's list
    Error,
};

inline constexpr int kKeywordTokenCount = static_cast<int>(Tok::BlockCall) + 1;
inline constexpr int kTokenCount = static_cast<int>(Tok::Error) + 1;

// Marks a keyword that leaves the token value alone.
inline constexpr int32_t kNoValue = INT32_MIN;

struct Keyword {
    const char* text;
    Tok token;
    int32_t value;  // the token's value; for a day the day selector (0 Sunday .. 6, 7 WeekDay, 8 Everyday)
};

// ORDER KEYWORDS. The settings' keys and their value words are not here: the tokenizer finds those
// in kSettings.
inline constexpr Keyword kKeywords[] = {
    // Punctuation. ";" starts a comment; "\n" standing alone is the end of a line.
    {"*", Tok::Star, kNoValue},
    {"=", Tok::Equals, kNoValue},
    {";", Tok::Comment, kNoValue},
    {",", Tok::Comma, kNoValue},
    {"{", Tok::LeftBrace, kNoValue},
    {"}", Tok::RightBrace, kNoValue},
    {"\n", Tok::EndOfLine, kNoValue},
    // Switch values, and reserved words that no rule accepts.
    {"Enabled", Tok::Enabled, 1},
    {"Disabled", Tok::Disabled, 0},
    {"On", Tok::On, kNoValue},
    {"Off", Tok::Off, kNoValue},
    {"True", Tok::True, kNoValue},
    {"False", Tok::False, kNoValue},
    // Window states, the last value of a window position.
    {"Open", Tok::Open, 1},
    {"Closed", Tok::Closed, 0},
    {"Icon", Tok::Icon, 2},
    {"Zoomed", Tok::Zoomed, 3},
    // Keys of the page schedule and of a NAME.INI entry.
    {"PageTime", Tok::PageTime, kNoValue},
    {"WaveFile", Tok::WaveFile, kNoValue},
    {"BmpFile", Tok::BmpFile, kNoValue},
    {"ClosePort", Tok::ClosePort, kNoValue},
    {"PrgRun", Tok::PrgRun, kNoValue},
    {"MatchName", Tok::MatchName, kNoValue},
    // Days: all one token; the long name comes first so that it is the one written.
    {"Monday", Tok::Day, 1},
    {"Mon", Tok::Day, 1},
    {"Tuesday", Tok::Day, 2},
    {"Tue", Tok::Day, 2},
    {"Wednesday", Tok::Day, 3},
    {"Wed", Tok::Day, 3},
    {"Thursday", Tok::Day, 4},
    {"Thu", Tok::Day, 4},
    {"Friday", Tok::Day, 5},
    {"Fri", Tok::Day, 5},
    {"Saturday", Tok::Day, 6},
    {"Sat", Tok::Day, 6},
    {"Sunday", Tok::Day, 0},
    {"Sun", Tok::Day, 0},
    {"Everyday", Tok::Day, 8},
    {"WeekDay", Tok::Day, 7},
    {"ViewPicture", Tok::ViewPicture, kNoValue},  // reserved: the picture follows ViewWinPosition
    // More keys of a NAME.INI entry and of the lists.
    {"PhoneNumber", Tok::PhoneNumber, kNoValue},
    {"RingWav", Tok::RingWav, kNoValue},
    {"PageClear", Tok::PageClear, kNoValue},
    {"PageFromTo", Tok::PageFromTo, kNoValue},
    {"BlockCall", Tok::BlockCall, kNoValue},
};

// The table and the enum agree: rows introduce the keyword tokens one after another, each token's
// rows stand together, and the last row's token is the last keyword token.
constexpr bool keywordsInStepWithTokens() {
    int expected = 0;
    for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
        int t = static_cast<int>(kKeywords[i].token);
        if (i > 0 && t == static_cast<int>(kKeywords[i - 1].token)) continue;
        if (t != expected) return false;
        ++expected;
    }
    return expected == kKeywordTokenCount;
}
static_assert(std::size(kKeywords) == 45, "the vocabulary has 45 keywords besides the settings");
static_assert(keywordsInStepWithTokens(), "kKeywords and Tok are out of step");
static_assert(kTokenCount <= 64, "token sets are 64-bit masks");

// The text of the first keyword row with token `t`; nullptr when no keyword spells it.
const char* keywordText(Tok t);

// The text of the first keyword row whose token lies in [first, last] and whose value is `value`;
// nullptr when there is none. Spells a value back: keywordTextByValue(Tok::Day, Tok::Day, 0) is
// "Sunday", keywordTextByValue(Tok::Open, Tok::Zoomed, 3) is "Zoomed".
const char* keywordTextByValue(Tok first, Tok last, int32_t value);

}  // namespace rv
