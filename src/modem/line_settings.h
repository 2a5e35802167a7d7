#pragma once
// The configured line settings turned into termios values. Pure functions, so the mapping can be
// checked without a device.

#include <termios.h>

#include <cstdint>
#include <optional>

namespace rv {

// The termios speed constant for a bit rate, or nothing when termios has none for it (0 included:
// B0 would hang the line up).
std::optional<speed_t> speedConstantFor(int32_t baud);

// Sets character size, parity and stop bits in `tio.c_cflag`, leaving the other bits alone.
// Parity is the first letter of the configured word: N none, O odd, E even, M mark, S space (mark
// and space through CMSPAR); any other code, lower-case letters included, is none. Stop bits: 0 one,
// 1 two, 2 one and a half (termios has no such setting: two), anything else one.
// False, with `tio` unchanged, when `dataBits` is not 5..8.
bool applyCharacterFormat(termios& tio, int32_t parityLetter, int32_t dataBits, int32_t stopBits);

// Raw mode as the serial layer always uses it: no line editing, echo or translation, the receiver
// on and the modem-status lines ignored (a caller-ID modem never raises carrier for us, and a
// carrier change must not hang our descriptor up).
void makeRawLine(termios& tio);

}  // namespace rv
