#include "config/tokenizer.h"

#include "state/text.h"

namespace rv {

namespace {

constexpr int kEnd = -1;

// The two character operations keep `line` right: a line end read counts, one pushed back does not.
int readChar(ParserScratch& s) {
    if (s.pos >= s.input.size()) return kEnd;
    unsigned char c = static_cast<unsigned char>(s.input[s.pos++]);
    if (c == '\n') ++s.line;
    return c;
}

void unreadChar(ParserScratch& s, int c) {
    if (c == kEnd) return;
    --s.pos;
    if (c == '\n') --s.line;
}

bool isSkipped(int c) { return c == ' ' || c == '\t' || c == '\r'; }

bool endsWord(int c) {
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '=': case '+': case ',': case '*':
        return true;
    default:
        return false;
    }
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// A word is looked up in kKeywords, then among the settings' keys, then among their choice words;
// no text stands in two places, so the order of the search decides nothing.
constexpr std::size_t kWordCount = [] {
    std::size_t n = std::size(kKeywords) + std::size(kSettings);
    for (const Setting& r : kSettings)
        if (r.kind == SettingKind::Choice) n += r.choices.size();
    return n;
}();

// A choice word may be a switch word (Speak = Enabled): the tokenizer finds the keyword, and the
// grammar takes a switch word where a choice is due and looks it up in the key's own list.
constexpr bool isSwitchWord(std::string_view word) {
    for (const Keyword& k : kKeywords)
        if ((k.token == Tok::Enabled || k.token == Tok::Disabled) && sameIgnoringCase(word, k.text)) return true;
    return false;
}

constexpr bool vocabularyIsUnambiguous() {
    std::string_view words[kWordCount]{};
    std::size_t n = 0;
    for (const Keyword& k : kKeywords) words[n++] = k.text;
    for (const Setting& r : kSettings) {
        words[n++] = r.key;
        if (r.kind == SettingKind::Choice)
            for (const Choice& c : r.choices)
                if (!isSwitchWord(c.word)) words[n++] = c.word;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameIgnoringCase(words[i], words[j])) return false;
    return true;
}
static_assert(vocabularyIsUnambiguous(), "a settings key or choice word is spelled like another word");

const Keyword* findKeyword(std::string_view text) {
    for (const Keyword& k : kKeywords)
        if (sameIgnoringCase(text, k.text)) return &k;
    return nullptr;
}

int32_t findSettingKey(std::string_view text) {
    for (int32_t i = 0; i < kSettingCount; ++i)
        if (sameIgnoringCase(text, kSettings[i].key)) return i;
    return -1;
}

// Decimal digits from `at`, as far as they go. No range check: the value is taken modulo 2^32, so
// digits of any length give a defined number.
int32_t digitsAt(std::string_view text, std::size_t& at, bool& any) {
    uint32_t v = 0;
    any = false;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        v = v * 10u + static_cast<uint32_t>(text[at] - '0');
        any = true;
    }
    return static_cast<int32_t>(v);
}

// An optional '-', then digits up to the first non-digit; no digits give 0. "1.5" is 1, "12abc" 12.
int32_t numberValue(std::string_view text) {
    std::size_t at = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    bool any = false;
    uint32_t v = static_cast<uint32_t>(digitsAt(text, at, any));
    return static_cast<int32_t>(negative ? 0u - v : v);
}

// "H:M": the hour's digits, a ':', then the minute, which may be led by white space and a sign
// ("7:-5" is 7 and -5). A part that cannot be read stays 0 ("8:" is 8 and 0).
void readTime(std::string_view text, int32_t& hour, int32_t& minute) {
    hour = 0;
    minute = 0;
    std::size_t at = 0;
    bool any = false;
    hour = digitsAt(text, at, any);
    if (!any || at >= text.size() || text[at] != ':') return;
    ++at;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    uint32_t m = static_cast<uint32_t>(digitsAt(text, at, any));
    if (any) minute = static_cast<int32_t>(negative ? 0u - m : m);
}

}  // namespace

const Choice* findChoice(const Setting& row, std::string_view text) {
    if (row.kind != SettingKind::Choice) return nullptr;
    for (const Choice& c : row.choices)
        if (sameIgnoringCase(text, c.word)) return &c;
    return nullptr;
}

void skipLine(ParserScratch& s) {
    for (int c = readChar(s); c != kEnd && c != '\n'; c = readChar(s)) {
    }
}

ScannedWord nextWord(ParserScratch& s) {
    s.openQuote = 0;
    int c = readChar(s);
    while (isSkipped(c)) c = readChar(s);
    if (c == kEnd) return {};
    unreadChar(s, c);

    enum class Quote : uint8_t { None, String, Section } quote = Quote::None;
    int closing = 0;
    std::size_t kept = 0;  // characters stored in tokenText
    int dropped = kEnd;    // the first character that did not fit
    int opening = 0;
    for (;;) {
        c = readChar(s);
        if (quote != Quote::None && (c == kEnd || c == '\n')) {
            // Its line ended first: the line end is read again as the token after this one.
            unreadChar(s, c);
            s.openQuote = static_cast<char>(opening);
            break;
        }
        if (c == kEnd) break;  // the input's end ends a word like a line end
        if (quote == Quote::None && (c == '"' || c == '\'' || c == '[')) {
            quote = c == '[' ? Quote::Section : Quote::String;
            opening = c;
            closing = c == '[' ? ']' : c;
            continue;
        }
        if (quote != Quote::None && c == closing) break;
        const bool ends = (quote == Quote::None && endsWord(c)) || c == '\0';
        if (ends && kept > 0) {  // c starts the next token
            unreadChar(s, c);
            break;
        }
        if (kept < kTokenTextMax) s.tokenText[kept++] = static_cast<char>(c);
        else if (dropped == kEnd) dropped = c;
        if (ends) break;  // standing alone, c is the token
    }
    if (dropped != kEnd) kept = utf8KeepLength(std::string_view(s.tokenText, kept), static_cast<char>(dropped));
    s.tokenText[kept] = '\0';
    std::string_view text(s.tokenText, kept);

    if (s.openQuote != 0) return {WordClass::Unclosed};
    if (quote == Quote::String) return {WordClass::String};
    if (quote == Quote::Section) return {WordClass::Section};
    if (!text.empty() && text[0] == '-') return {WordClass::Number};
    if (!text.empty() && isDigit(text[0]))
        return {text.find(':') != std::string_view::npos ? WordClass::Time : WordClass::Number};
    // A zero byte ends the text as the rest of the program sees it.
    text = textOf(s.tokenText);
    if (const Keyword* k = findKeyword(text)) return {WordClass::Keyword, k};
    if (int32_t row = findSettingKey(text); row >= 0) return {WordClass::SettingKey, nullptr, row};
    for (int32_t row = 0; row < kSettingCount; ++row)
        if (const Choice* c = findChoice(kSettings[row], text)) return {WordClass::ChoiceWord, nullptr, row, c};
    return {WordClass::Unrecognised};
}

Tok nextToken(ParserScratch& s) {
    ScannedWord w = nextWord(s);
    switch (w.kind) {
    case WordClass::EndOfInput: return Tok::EndOfFile;
    case WordClass::Unrecognised:
    case WordClass::Unclosed: return Tok::Error;
    case WordClass::String: return Tok::String;
    case WordClass::Section: return Tok::Section;
    case WordClass::Number:
        s.value = numberValue(textOf(s.tokenText));
        return Tok::Number;
    case WordClass::Time:
        s.prevHour = s.hour;
        s.prevMinute = s.minute;
        readTime(textOf(s.tokenText), s.hour, s.minute);
        return Tok::Time;
    case WordClass::SettingKey: {
        s.setting = w.setting;
        const Setting& row = kSettings[w.setting];
        if (row.kind == SettingKind::Position) {
            s.positionCount = 0;
            for (int32_t& p : s.positions) p = 0;
        }
        return keyTokenOf(row.kind);
    }
    case WordClass::ChoiceWord:
        s.value = w.choice->value;
        return Tok::Choice;
    case WordClass::Keyword:
        break;
    }
    const Keyword& k = *w.keyword;
    switch (k.token) {
    case Tok::Comment:
        skipLine(s);
        break;
    case Tok::Day:
        s.day = k.value;
        break;
    default:
        if (k.value != kNoValue) s.value = k.value;
        break;
    }
    return k.token;
}

}  // namespace rv
