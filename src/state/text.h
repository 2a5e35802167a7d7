#pragma once
// Fixed-capacity text fields.
//
// Every text of the state record is a char array of capacity N that holds at most N-1 bytes and a
// terminating zero. Copies into such a field cut the text to fit; that one rule lives here so that no
// caller cuts a text by hand. Texts are UTF-8, so a cut never splits a character: it moves back to
// the start of a character that would not fit whole.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace rv {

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

// Copies `src` into `dst`, cut to N-1 bytes at a character boundary, always terminated. An embedded
// zero byte ends the text.
template <std::size_t N>
void setText(char (&dst)[N], std::string_view src) {
    static_assert(N > 0);
    if (src.empty()) {  // also a default view, whose data() is null
        dst[0] = '\0';
        return;
    }
    std::size_t len = src.size() < N - 1 ? src.size() : N - 1;
    const void* zero = std::memchr(src.data(), '\0', len);
    if (zero) len = static_cast<std::size_t>(static_cast<const char*>(zero) - src.data());
    else if (len < src.size()) len = utf8KeepLength(src.substr(0, len), src[len]);
    std::memmove(dst, src.data(), len);
    dst[len] = '\0';
}

// The text held in a field, up to its terminator (never past the field, even if unterminated).
template <std::size_t N>
std::string_view textOf(const char (&field)[N]) {
    const void* zero = std::memchr(field, '\0', N);
    return {field, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : N};
}

// Appends `src` to the text in `dst`, cut to fit at a character boundary.
template <std::size_t N>
void appendText(char (&dst)[N], std::string_view src) {
    std::size_t have = textOf(dst).size();
    if (have >= N - 1 || src.empty()) return;
    std::size_t len = src.size() < N - 1 - have ? src.size() : N - 1 - have;
    if (len < src.size()) len = utf8KeepLength(src.substr(0, len), src[len]);
    std::memmove(dst + have, src.data(), len);
    dst[have + len] = '\0';
}

}  // namespace rv
