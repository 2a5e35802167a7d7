/*
 * Reduces a written telephone number in one pass that gathers its digits and notes a leading '+',
 * giving up at the first character it cannot place. What the digits mean is settled after the
 * pass, when all of them are known. Both ways of writing the international form end in the same
 * flag, so the country code is compared in one place.
 */
#include "contacts/phone_number.h"

#include <cctype>

namespace rv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

// `prefix` must be in lower case, since just `text` is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

ReducedNumber reduceNumber(std::string_view written, std::string_view countryCode, std::string_view nationalPrefix) {
    std::string_view text = written;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (startsWithNoCase(text, "tel:")) {
        text.remove_prefix(4);
        text = text.substr(0, text.find(';'));
    }

    bool international = false;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) digits += c;
        else if (c == '+' && digits.empty() && !international) international = true;
        else if (isSeparator(c)) continue;
        else if (std::isalpha(static_cast<unsigned char>(c))) return {"", "has letters"};
        else return {"", "has a character that is not part of a number"};
    }
    if (digits.empty()) return {"", "has no digits"};
    // The size test keeps a bare "00" as a national number instead of leaving no digits.
    if (!international && digits.size() > 2 && digits.compare(0, 2, "00") == 0) {
        international = true;
        digits.erase(0, 2);
    }
    if (!international) return {digits, ""};
    // With code 44, "+44" alone has nothing after the code and stays "+44".
    if (!countryCode.empty() && digits.size() > countryCode.size() && digits.compare(0, countryCode.size(), countryCode) == 0)
        return {std::string(nationalPrefix) + digits.substr(countryCode.size()), ""};
    return {"+" + digits, ""};
}

}  // namespace rv
