// The one text rule for bytes from outside: UTF-8 kept, anything else read as Windows-1252 (Latin-1
// where it defines nothing), and column cuts that keep every character whole.

#include "platform/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

struct Decoding {
    const char* label;
    std::string bytes;
    std::string utf8;
};

TEST(TextFromOutside, ReadsEachEncodingAsItsWriterMeantIt) {
    const Decoding cases[] = {
        {"ASCII", "SMITH JOHN", "SMITH JOHN"},
        {"empty", "", ""},
        {"Latin-1 umlauts of a German modem", "M\xDCLLER J\xD6RG", "M\xC3\x9CLLER J\xC3\x96RG"},
        {"Latin-1 y with diaeresis, the last byte", "\xFF", "\xC3\xBF"},
        {"Latin-1 sharp s and no-break space", "STRA\xDF" "E\xA0" "1", "STRA\xC3\x9F" "E\xC2\xA0" "1"},
        // The rule's one blind spot: Latin-1 bytes that happen to form UTF-8 (sharp s before a
        // no-break space is U+07E0) are taken as UTF-8.
        {"Latin-1 pair that is also UTF-8", "\xDF\xA0", "\xDF\xA0"},
        {"CP1252 euro sign", "\x80 5", "\xE2\x82\xAC 5"},
        {"CP1252 curly quotes", "\x93Hi\x94", "\xE2\x80\x9CHi\xE2\x80\x9D"},
        {"CP1252 ellipsis, dash, S caron, Y diaeresis", "\x85\x96\x8A\x9F",
         "\xE2\x80\xA6\xE2\x80\x93\xC5\xA0\xC5\xB8"},
        {"CP1252 undefined bytes as Latin-1 controls", "\x81\x8D\x8F\x90\x9D",
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"valid UTF-8 kept: 2, 3 and 4 bytes", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E",
         "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E"},
        {"UTF-8 that looks like Latin-1 pairs is kept", "\xC3\x9C", "\xC3\x9C"},
        {"one stray byte makes the whole text Latin-1", "Zo\xC3\xAB J\xD6RG", "Zo\xC3\x83\xC2\xAB J\xC3\x96RG"},
        {"a sequence cut at the end", "AB\xE2\x82", "AB\xC3\xA2\xE2\x80\x9A"},
        {"overlong slash is no UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"UTF-8 surrogate is no UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"overlong three-byte form is no UTF-8", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        {"the last code point is UTF-8", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"above U+10FFFF is no UTF-8", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(textFromOutside(c.bytes), c.utf8);
        EXPECT_TRUE(isUtf8(textFromOutside(c.bytes)));
        EXPECT_EQ(isUtf8(c.bytes), c.bytes == c.utf8);
    }
}

struct Column {
    const char* label;
    std::string text;
    std::size_t width;
    std::string column;
};

TEST(FitColumn, CutsOnlyBetweenCharactersAndShowsTheCut) {
    const Column cases[] = {
        {"short text padded", "SMITH", 8, "SMITH   "},
        {"exact fit kept whole, no mark", "12345678", 8, "12345678"},
        {"ASCII cut with a mark", "Mr. John Richter James Dean", 18, "Mr. John Richte..."},
        // The cut point of each case below falls after the first byte of a character at the
        // column's edge (width 8 leaves 5 bytes before "..."), so the character is left out whole.
        {"2-byte character at the edge", "ABCD\xC3\xABXYZ", 8, "ABCD... "},
        {"3-byte character at the edge, 1 byte in", "ABCD\xE2\x82\xAC" "XYZ", 8, "ABCD... "},
        {"3-byte character at the edge, 2 bytes in", "ABC\xE2\x82\xAC" "XYZ", 8, "ABC...  "},
        {"4-byte character at the edge, 3 bytes in", "AB\xF0\x9F\x93\x9E" "XYZ", 8, "AB...   "},
        {"4-byte character that fits whole", "A\xF0\x9F\x93\x9E" "XYZW", 8, "A\xF0\x9F\x93\x9E..."},
        {"a Swedish name with three two-byte characters", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6msd\xC3\xB3ttir", 18,
         "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m..."},
        {"narrower than the mark: cut without it", "\xC3\xAB\xC3\xAB\xC3\xAB", 2, "\xC3\xAB"},
    };
    for (const Column& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string column = fitColumn(c.text, c.width);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(column.size(), c.width);
        EXPECT_TRUE(isUtf8(column));
    }
}

TEST(CharacterStart, StepsBackOnlyOverTheCharacterItIsIn) {
    const std::string text = "a\xC3\xAB\xE2\x82\xAC\xF0\x9F\x93\x9E\x80z";
    // Indexes: a 0, e-diaeresis 1-2, euro 3-5, phone 6-9, a stray continuation 10, z 11.
    const std::size_t starts[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 12, 12};
    for (std::size_t at = 0; at < std::size(starts); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(characterStart(text, at), starts[at]);
    }
}

}  // namespace
}  // namespace rv
