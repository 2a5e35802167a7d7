#pragma once
// Text from the outside world: the bytes a modem, a phone network, a hand-edited NAME.INI or a card
// file hand over, in whatever encoding the device or the editor chose, turned into the UTF-8 text
// that every screen, log line, notification, spoken announcement and MQTT payload of the monitor
// carries.
//
// The rule, decided in one place (textFromOutside): bytes that are valid UTF-8 are kept as they are;
// any other text is read as Windows-1252, the Latin-1 superset that European modems and editors
// write, each byte one character, with Latin-1's meaning for the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). A text is decided whole: one stray byte makes all of it
// Windows-1252, as the device that wrote it used one encoding for the whole field.
//
// Where it is applied: at the edges, where a text is shown or sent, field by field. The state record
// and the directory keep the bytes as they came, so that a caller is matched against NAME.INI, the
// blocks and the previous caller byte for byte as the two sides were written, and every fixed field
// holds the same callers. Each edge turns each field into UTF-8 on its own, so a line that puts a
// UTF-8 directory name next to a Latin-1 modem name is one consistent UTF-8 text; log.txt is written
// that way and stays readable by anything that reads UTF-8 (its older Latin-1 lines are read by the
// same rule).
//
// Cuts (utf8KeepLength, characterStart, fitColumn) never split a UTF-8 sequence and are measured in
// bytes, as the readers of fixed columns count them.

#include <cstddef>
#include <string>
#include <string_view>

namespace rv {

// True when `bytes` is valid UTF-8: no stray continuation byte, no cut sequence, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

// `bytes` read as Windows-1252, in UTF-8, whatever they hold: for a text whose writer named that
// encoding (a vCard's CHARSET).
std::string utf8FromWindows1252(std::string_view bytes);

// `bytes` as UTF-8 text: as they are when they are valid UTF-8, else read as Windows-1252 (Latin-1
// for its undefined bytes).
std::string textFromOutside(std::string_view bytes);

// How many bytes of `kept` to keep when the text went on with the byte `next`: all of them, unless
// `next` continues a UTF-8 character begun in `kept`, which is then left out whole. Bytes that are not
// UTF-8 (a stray continuation byte, Latin-1 text) are cut where they fall.
inline std::size_t utf8KeepLength(std::string_view kept, char next) {
    auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (!continues(next)) return kept.size();
    std::size_t start = kept.size();
    while (start > 0 && kept.size() - start < 3 && continues(kept[start - 1])) --start;
    if (start == 0) return kept.size();
    const auto lead = static_cast<unsigned char>(kept[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t have = kept.size() - (start - 1);
    return have < length ? start - 1 : kept.size();
}

// The largest index at most `at` (and at most text.size()) where a character of the UTF-8 `text`
// starts: a cut there keeps every character whole. A stray continuation byte counts as a character.
std::size_t characterStart(std::string_view text, std::size_t at);

// The first bytes of the UTF-8 `text` that fit in `bytes` bytes, cut at a character's start.
std::string_view utf8Prefix(std::string_view text, std::size_t bytes);

// The UTF-8 `text` in a column of exactly `width` bytes: padded with blanks when shorter; when longer,
// cut at a character's start so that "..." follows within the width, which shows the cut.
std::string fitColumn(std::string_view text, std::size_t width);

}  // namespace rv
