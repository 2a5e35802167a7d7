#pragma once
// Telephone numbers as address books write them, reduced to what this line's caller ID sends.
//
// - Punctuation is dropped: blanks, '-', '.', '/', '(' and ')'. A "tel:" URI loses its scheme and
//   its parameters (";ext=..."), the visual separators of RFC 3966 included.
// - A number in international form ("+", or "00" before the country code) of the line's own country
//   becomes the national number with the line's national prefix before it: with country code 1 and
//   no prefix, "+1 555 010 0142" is 5550100142; with 44 and "0", "+44 20 7946 0000" is 02079460000.
// - A number of another country keeps its international form as "+" and digits ("+4930123456"):
//   what a modem shows for a call from abroad differs by network, so the user edits such entries.
// - A number written nationally keeps its digits as written.
// - Letters (1-800-FLOWERS), '*', '#', or no digits at all are not guessed: the number is refused
//   with the reason.

#include <string>
#include <string_view>

namespace rv {

struct ReducedNumber {
    std::string number;  // the digits to list; empty when refused
    std::string problem; // why it was refused, for the import's report; empty when listed
};

ReducedNumber reduceNumber(std::string_view written, std::string_view countryCode, std::string_view nationalPrefix);

}  // namespace rv
