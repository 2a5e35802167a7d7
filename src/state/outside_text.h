#pragma once
// Text from outside the program: bytes a modem, a file or a network gave, made into the UTF-8 text
// the program holds. The rule: bytes that are valid UTF-8 are UTF-8; any other bytes are read as
// Windows-1252 (Latin-1 with printable characters where Latin-1 has C1 control codes), every byte one
// character, so that no byte is lost or shown as U+FFFD.

#include <string>
#include <string_view>

namespace rv {

// True when `bytes` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

// `bytes` read as Windows-1252, in UTF-8. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// are the Latin-1 control codes of the same value.
std::string utf8FromWindows1252(std::string_view bytes);

// The rule above: `bytes` as they are when they are UTF-8, else read as Windows-1252.
std::string textFromOutside(std::string_view bytes);

}  // namespace rv
