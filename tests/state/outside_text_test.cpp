// The text rule for bytes from outside: UTF-8 kept, anything else read as Windows-1252.

#include "state/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

TEST(TextFromOutside, Utf8KeptEverythingElseReadAsWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
        std::string text;
    } cases[] = {
        {"ASCII", "JOHN DOE", true, "JOHN DOE"},
        {"empty", "", true, ""},
        {"UTF-8 of two, three and four bytes", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E", true,
         "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E"},
        {"Latin-1 from a German modem", "M\xDCLLER J\xD6RG", false, "MÜLLER JÖRG"},
        {"Windows-1252's own characters", "\x80 \x8C \x93quoted\x94 \x9F", false, "€ Œ “quoted” Ÿ"},
        {"Windows-1252's unassigned bytes stay their control codes", "\x81\x8D\x8F\x90\x9D", false,
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"a UTF-8 character cut short", "Zo\xC3", false, "ZoÃ"},
        {"a continuation byte alone", "a\xA9", false, "a©"},
        {"overlong form of '/'", "\xC0\xAF", false, "À¯"},
        {"overlong three-byte form", "\xE0\x80\xAF", false, "à€¯"},
        {"a surrogate", "\xED\xA0\x80", false, "í\xC2\xA0\xE2\x82\xAC"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, "ô\xC2\x90€€"},
        {"the last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"UTF-8 and Latin-1 mixed: all read as Windows-1252", "\xC3\xA9 \xE9", false, "Ã© é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isUtf8(c.bytes), c.utf8);
        EXPECT_EQ(textFromOutside(c.bytes), c.text);
        EXPECT_TRUE(isUtf8(textFromOutside(c.bytes)));
    }
}

}  // namespace
}  // namespace rv
