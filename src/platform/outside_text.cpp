#include "platform/outside_text.h"

#include <cstdint>

namespace rv {

namespace {

// Windows-1252's characters for the bytes 0x80..0x9F; 0 where it defines none (Latin-1's control
// character of the same number is taken there).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        uint32_t code;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
        else return false;  // a continuation byte, an overlong two-byte lead (C0, C1), or above F4
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!continues(next)) return false;
            code = code << 6 | (next & 0x3F);
        }
        const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string utf8FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t cp1252 = byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : 0;
        appendUtf8(out, cp1252 != 0 ? cp1252 : byte);
    }
    return out;
}

std::string textFromOutside(std::string_view bytes) {
    return isUtf8(bytes) ? std::string(bytes) : utf8FromWindows1252(bytes);
}

std::size_t characterStart(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    return utf8KeepLength(text.substr(0, at), text[at]);
}

std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    return text.substr(0, characterStart(text, bytes));
}

std::string fitColumn(std::string_view text, std::size_t width) {
    constexpr std::string_view kCutMark = "...";
    std::string column;
    if (text.size() <= width) {
        column = text;
    } else if (width < kCutMark.size()) {
        column = utf8Prefix(text, width);
    } else {
        column = utf8Prefix(text, width - kCutMark.size());
        column += kCutMark;
    }
    column.append(width - column.size(), ' ');
    return column;
}

}  // namespace rv
