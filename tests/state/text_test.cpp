// Text fields: every cut to a field's capacity ends on a UTF-8 character boundary, and bytes that
// are not UTF-8 are cut where they fall.

#include "state/text.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

template <std::size_t N>
std::string setInto(std::string_view text) {
    char field[N];
    std::memset(field, 'Z', N);
    setText(field, text);
    return std::string(textOf(field));
}

template <std::size_t N>
std::string appendInto(std::string_view text) {
    char field[N]{};
    setText(field, "ab");
    appendText(field, text);
    return std::string(textOf(field));
}

struct CutCase {
    const char* name;
    std::string (*cut)(std::string_view);
    std::string text;
    std::string kept;
};

TEST(Text, CutsFallBetweenCharacters) {
    const std::string e = "\xC3\xA9";              // é, two bytes
    const std::string euro = "\xE2\x82\xAC";       // €, three bytes
    const std::string grin = "\xF0\x9F\x98\x80";   // 😀, four bytes
    const CutCase cases[] = {
        {"ASCII fits", setInto<6>, "hello", "hello"},
        {"ASCII is cut to capacity - 1", setInto<4>, "hello", "hel"},
        {"two-byte character at the cut is left out", setInto<3>, "a" + e, "a"},
        {"two-byte character that fits whole", setInto<4>, "a" + e + "b", "a" + e},
        {"three-byte character, one byte fits", setInto<2>, euro, ""},
        {"three-byte character, two bytes fit", setInto<3>, euro + "x", ""},
        {"three-byte character that fits whole", setInto<4>, euro + "x", euro},
        {"four-byte character, three bytes fit", setInto<5>, "a" + grin, "a"},
        {"four-byte character that fits whole", setInto<6>, "a" + grin + "b", "a" + grin},
        {"a cut after a whole character keeps it", setInto<5>, "ab" + e + e, "ab" + e},
        {"Latin-1 letter before a blank is kept", setInto<5>, "Caf\xE9 au lait", "Caf\xE9"},
        {"stray continuation bytes are cut where they fall", setInto<5>, "ab\x80\x80\x80\x80", "ab\x80\x80"},
        {"a zero byte ends the text before the cut", setInto<8>, std::string("ab\0", 3) + e + "cdefgh", "ab"},
        {"appending a character that does not fit", appendInto<4>, e, "ab"},
        {"appending a character that fits", appendInto<5>, e + e, "ab" + e},
        {"appending ASCII is cut to capacity - 1", appendInto<5>, "cdef", "abcd"},
    };
    for (const CutCase& c : cases) EXPECT_EQ(c.cut(c.text), c.kept) << c.name;
}

}  // namespace
}  // namespace rv
