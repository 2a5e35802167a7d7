/*
 * Looks bit rates and parity letters up in constant tables and edits a termios that the caller
 * owns; nothing here touches a descriptor, so a setting takes effect only once the caller applies
 * the structure to the line. The functions share no mutable state. On one structure, makeRawLine
 * has to come before applyCharacterFormat: cfmakeraw selects eight data bits and clears PARENB,
 * which would undo a format chosen earlier.
 */
#include "modem/line_settings.h"

namespace rv {

namespace {

struct SpeedRow {
    int32_t baud;
    speed_t constant;
};

constexpr SpeedRow kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

struct ParityRow {
    char letter;
    tcflag_t bits;
};

// Mark parity is "sticky odd", space parity "sticky even".
constexpr ParityRow kParities[] = {
    {'N', 0},
    {'O', PARENB | PARODD},
    {'E', PARENB},
    {'M', PARENB | CMSPAR | PARODD},
    {'S', PARENB | CMSPAR},
};

constexpr tcflag_t kSizeBits[] = {CS5, CS6, CS7, CS8};  // ORDER data bits 5..8

}  // namespace

std::optional<speed_t> speedConstantFor(int32_t baud) {
    for (const SpeedRow& row : kSpeeds)
        if (row.baud == baud) return row.constant;
    return std::nullopt;
}

bool applyCharacterFormat(termios& tio, int32_t parityLetter, int32_t dataBits, int32_t stopBits) {
    if (dataBits < 5 || dataBits > 8) return false;
    tcflag_t parity = 0;
    for (const ParityRow& row : kParities)
        if (row.letter == parityLetter) parity = row.bits;
    const bool twoStopBits = stopBits == 1 || stopBits == 2;

    // The old format is cleared first because the size is a multi-bit field: CS7 OR-ed onto a
    // leftover CS8 would still read as CS8. For example 'E', 7, 0 gives kSizeBits[2], which is
    // CS7, plus PARENB and no CSTOPB.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    tio.c_cflag |= kSizeBits[dataBits - 5] | parity | (twoStopBits ? CSTOPB : 0);
    return true;
}

void makeRawLine(termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;  // the reader never blocks: it reads only what is waiting
    tio.c_cc[VTIME] = 0;
}

}  // namespace rv
