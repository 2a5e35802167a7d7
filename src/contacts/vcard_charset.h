#pragma once
// A card's text in UTF-8, which is all EContact reads: every property whose value comes in another
// character set is rewritten in UTF-8 before the card is parsed.
//
// - A property with a CHARSET parameter has its value read in that set (Shift_JIS, ISO-8859-1, any
//   set ICU knows, by Qt's QStringDecoder), after its quoted-printable encoding is undone when it has
//   one. ISO-8859-1, Latin-1 and US-ASCII are read as Windows-1252, of which they are the printable
//   part: programs that write these names often mean Windows-1252. Shift_JIS is read as Windows'
//   form of it (0x5C a backslash, not a yen sign), as Japanese phones and Windows write it.
// - A property without CHARSET whose bytes are not UTF-8 is read as Windows-1252
//   (platform/outside_text.h: textFromOutside).
// - A value in base64 (a photo) is left alone, and so is every property already in UTF-8.
// A rewritten property is one unfolded line: without CHARSET when it is plain text, with
// CHARSET=UTF-8 and its value encoded again when it was quoted-printable (its encoded line breaks
// stay encoded).

#include <string>

namespace rv {

// `card` is a card's text as vcard_file.h gives it (lines ended by CR LF).
std::string cardInUtf8(std::string card);

}  // namespace rv
