/*
 * Rewrites a card property by property, so that one card may mix character sets. A card that is
 * UTF-8 throughout and names no CHARSET is returned as it came. Otherwise cardInUtf8 gathers the
 * lines of each property twice over: as they stand, to be copied when nothing needs changing, and
 * joined, to be rewritten by propertyInUtf8. That function reads the parameters, undoes
 * quoted-printable, decodes the bytes and encodes them again where they were encoded. Parameters
 * are split outside double quotes, so a quoted ':' or ';' does not end one.
 */
#include "contacts/vcard_charset.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "platform/outside_text.h"

namespace rv {

namespace {

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The bound is written as a sum because the sizes are unsigned: a word longer than the text ends
// the loop at once, where a difference would wrap.
bool containsNoCase(std::string_view text, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (sameNoCase(text.substr(i, word.size()), word)) return true;
    return false;
}

// Where `text` holds `c` outside double quotes, from `from` on; npos when nowhere.
std::size_t findUnquoted(std::string_view text, char c, std::size_t from = 0) {
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        else if (text[i] == c && !quoted) return i;
    }
    return std::string_view::npos;
}

// Gives at least one part, and keeps empty ones: "A;;B" is "A", "" and "B".
std::vector<std::string_view> splitUnquoted(std::string_view text, char c) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = findUnquoted(text, c, at);
        parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable undone: =XX a byte, '=' at a line's end (a soft line break) nothing, any other
// '=' itself.
std::string fromQuotedPrintable(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '=') {
            out += value[i];
        } else if (value.substr(i + 1, 2) == "\r\n") {
            // Skips the CR LF; the loop's own step passes the '='.
            i += 2;
        } else if (i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            // "=E9" is 14 * 16 + 9 = 233, one byte. It may be part of a character, so the result
            // is bytes in the property's character set, not yet text.
            out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

// Quoted-printable on one line: every byte that is not printable ASCII, and '=', as =XX.
std::string toQuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char b : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too.
        // '=' itself is 0x3D and becomes "=3D".
        const auto c = static_cast<unsigned char>(b);
        if (c >= 0x20 && c < 0x7F && c != '=') {
            out += b;
        } else {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string decodeCharset(std::string_view bytes, std::string_view charset) {
    if (charset.empty() || sameNoCase(charset, "UTF-8") || sameNoCase(charset, "UTF8"))
        return textFromOutside(bytes);
    for (std::string_view latin : {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "LATIN1", "LATIN-1", "US-ASCII",
                                   "ASCII", "WINDOWS-1252", "CP1252"})
        if (sameNoCase(charset, latin)) return utf8FromWindows1252(bytes);
    // The decoder takes a name that ends in NUL, which a view into the card does not have; the
    // copy does.
    QByteArray name = QByteArray(charset.data(), static_cast<qsizetype>(charset.size()));
    if (sameNoCase(charset, "SHIFT_JIS") || sameNoCase(charset, "SJIS") || sameNoCase(charset, "X-SJIS") ||
        sameNoCase(charset, "SHIFT-JIS"))
        name = "windows-31j";
    QStringDecoder decoder(name.constData());
    // A set the decoder does not know is read as if no CHARSET had been given.
    if (!decoder.isValid()) return textFromOutside(bytes);
    const QString text = decoder(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return text.toStdString();
}

// One property, its folded lines joined (CR LF and the blank after it taken out) but quoted-printable
// soft line breaks kept, in UTF-8.
std::string propertyInUtf8(std::string_view property) {
    const std::size_t colon = findUnquoted(property, ':');
    if (colon == std::string_view::npos) return std::string(property);
    std::string_view charset;
    bool quotedPrintable = false;
    std::string head;
    for (const std::string_view param : splitUnquoted(property.substr(0, colon), ';')) {
        const std::size_t equals = param.find('=');
        const std::string_view key = param.substr(0, equals);
        // A parameter without '=' is key and value at once, so a bare "QUOTED-PRINTABLE" is
        // recognised below like "ENCODING=QUOTED-PRINTABLE".
        const std::string_view value = equals == std::string_view::npos ? param : param.substr(equals + 1);
        // An empty `head` means this part is the property's name, which is not tested as a
        // parameter. CHARSET is left out of `head` because the value will no longer be in that
        // set.
        if (!head.empty() && sameNoCase(key, "CHARSET")) {
            charset = value;
            continue;
        }
        if (!head.empty() && (sameNoCase(key, "ENCODING") || equals == std::string_view::npos)) {
            // ENCODING stays in `head`, as the value is encoded again in the same way. Base64
            // returns at once, before its value could be decoded as text.
            if (sameNoCase(value, "QUOTED-PRINTABLE")) quotedPrintable = true;
            else if (sameNoCase(value, "BASE64") || sameNoCase(value, "B")) return std::string(property);
        }
        if (!head.empty()) head += ';';
        head.append(param);
    }
    const std::string_view value = property.substr(colon + 1);
    // The encoding has to come off before the character set is read, since =XX stands for bytes.
    // In ISO-8859-1 "=E9" becomes the byte E9, then é in UTF-8, then "=C3=A9".
    if (quotedPrintable)
        return head + ";CHARSET=UTF-8:" + toQuotedPrintable(decodeCharset(fromQuotedPrintable(value), charset));
    return head + ":" + decodeCharset(value, charset);
}

bool hasCharset(std::string_view property) {
    const std::size_t colon = findUnquoted(property, ':');
    return containsNoCase(property.substr(0, colon), ";CHARSET=");
}

}  // namespace

std::string cardInUtf8(std::string card) {
    if (isUtf8(card) && !containsNoCase(card, ";CHARSET=")) return card;
    std::string out;
    std::size_t at = 0;
    while (at < card.size()) {
        // The property's lines: the first, lines that begin with a blank (folded), and after a line
        // ending in '=' of a quoted-printable property, the next line whatever it begins with.
        const std::size_t start = at;
        std::string joined;
        std::size_t end = card.find("\r\n", at);
        if (end == std::string::npos) end = card.size();
        // Taken from the property's first line, and holds for all the lines that follow it.
        const bool quotedPrintable = containsNoCase(std::string_view(card).substr(at, end - at), "QUOTED-PRINTABLE");
        joined.append(card, at, end - at);
        // The last line may lack its CR LF; the limit keeps `at` from passing the end of the card.
        at = std::min(end + 2, card.size());
        while (at < card.size()) {
            end = card.find("\r\n", at);
            if (end == std::string::npos) end = card.size();
            // Tested before the folding blank: after a soft line break a blank at the start of the
            // line belongs to the value and must stay. The CR LF is put back so that
            // fromQuotedPrintable finds "=" and CR LF together and removes them.
            if (quotedPrintable && !joined.empty() && joined.back() == '=') {
                joined += "\r\n";
                joined.append(card, at, end - at);
            } else if (card[at] == ' ' || card[at] == '\t') {
                joined.append(card, at + 1, end - at - 1);
            } else {
                break;
            }
            at = std::min(end + 2, card.size());
        }
        const std::string_view lines = std::string_view(card).substr(start, at - start);
        // The lines are tested as they stand, folds included. A fold that cuts a UTF-8 character
        // in two makes them fail, and the property is then rewritten from `joined`, where the
        // character is whole again.
        if (isUtf8(lines) && !hasCharset(joined)) {
            out.append(lines);
        } else {
            out += propertyInUtf8(joined);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace rv
