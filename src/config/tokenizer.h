#pragma once
// The configuration tokenizer: turns the bytes of SETUP.INI or NAME.INI into the tokens the grammar
// reads.
//
// Two layers. nextWord cuts the next word or quoted text out of the input and classifies it by its
// form; nextToken turns that into a grammar token and computes its value. The input is the whole
// file held in memory, so any bytes at all (zero bytes, endless lines, a quote never closed, no final
// line end) end in a defined token: every call consumes at least one byte or reports the end.
//
// Words end at a blank, tab, carriage return, line end, '=', '+', ',' or '*'; that character is
// read again as the start of the next token (or is the token, when it stands alone). A '"', '\'' or
// '[' opens a quoted part that runs to its closing character on the same line; the characters
// before it belong to the same token. A quoted part that its line (or the input) ends before it is
// closed is an error token of its own (openQuote says which mark opened it), and the line end is
// read again as the next token: a missing quote costs its own line only, never the lines after it.
// A zero byte ends any word, quoted or not. The end of the input ends a word as a line end would,
// so a file's last line needs no line end. A word longer than kTokenTextMax bytes is cut there, at a
// UTF-8 character boundary, and the rest of it dropped.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "state/directory.h"
#include "config/keywords.h"
#include "state/settings.h"

namespace rv {

// A word or quoted text keeps at most this many bytes; the rest of it is dropped.
inline constexpr std::size_t kTokenTextMax = 99;
inline constexpr int kPositionValues = 4;  // x y cx cy; the window state completes the rule

// ORDER SETTINGKIND: the token a settings key is read as, by the kind of its row. A StopBits value
// is written as a number, so its key reads like any number key.
inline constexpr Tok kKeyTokenOfKind[] = {
    Tok::SwitchKey,    // Switch
    Tok::NumberKey,    // Number
    Tok::NumberKey,    // StopBits
    Tok::TextKey,      // Text
    Tok::ChoiceKey,    // Choice
    Tok::PositionKey,  // Position
};
static_assert(std::size(kKeyTokenOfKind) == kSettingKindCount, "kKeyTokenOfKind and SettingKind are out of step");

constexpr Tok keyTokenOf(SettingKind kind) { return kKeyTokenOfKind[static_cast<int>(kind)]; }

// The reader's working state for one file: the tokenizer's position and last token, the values a
// rule has collected so far and the directory entry being built.
struct ParserScratch {
    std::string_view input;  // the whole file
    std::size_t pos = 0;     // next byte of `input` to read
    char tokenText[kTokenTextMax + 1]{};
    int32_t value = 0;
    int32_t setting = -1;  // row of kSettings of the last settings key read
    int32_t positionCount = 0;
    int32_t day = 0;  // day selector of the last day token
    int32_t hour = 0, minute = 0;
    int32_t prevHour = 0, prevMinute = 0;
    int32_t positions[kPositionValues]{};
    NameEntry entry;  // all zero while none is being built
    int32_t line = 0;  // line ends read so far
    char openQuote = 0;  // the mark that opened a quoted part the line ended inside: the token is
                         // then Tok::Error, its text what the part held; 0 for every other token
};

enum class WordClass : uint8_t {
    EndOfInput, String, Section, Number, Time, Keyword, SettingKey, ChoiceWord, Unrecognised,
    Unclosed,  // a quoted part its line ended inside
};

struct ScannedWord {
    WordClass kind = WordClass::EndOfInput;
    const Keyword* keyword = nullptr;  // the matching row when kind is Keyword
    int32_t setting = -1;              // the row of kSettings when kind is SettingKey or ChoiceWord
    const Choice* choice = nullptr;    // the matching word when kind is ChoiceWord
};

// Cuts the next word out of the input; its text is in tokenText.
ScannedWord nextWord(ParserScratch& s);

// The next grammar token. Updates value, day, the times and the position list as the token says;
// a settings key sets `setting` to its row, a Choice word `value` to its value; a comment token has
// read its line to the end.
Tok nextToken(ParserScratch& s);

// The word of `row`'s choices that `text` names, letter case aside; nullptr when none.
const Choice* findChoice(const Setting& row, std::string_view text);

// Reads and drops the input up to and including the next line end, or to the end of the input.
void skipLine(ParserScratch& s);

}  // namespace rv
