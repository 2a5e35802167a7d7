#pragma once
// Fixed-capacity text fields.
//
// Every text of the state record is a char array of capacity N that holds at most N-1 bytes and a
// terminating zero. Copies into such a field cut the text to fit; that one rule lives here so that no
// caller cuts a text by hand. Texts are UTF-8, so a cut never splits a character: it moves back to
// the start of a character that would not fit whole (utf8KeepLength, platform/outside_text.h).

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/outside_text.h"

namespace rv {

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
