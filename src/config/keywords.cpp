#include "config/keywords.h"

namespace rv {

const char* keywordText(Tok t) {
    for (const Keyword& k : kKeywords)
        if (k.token == t) return k.text;
    return nullptr;
}

const char* keywordTextByValue(Tok first, Tok last, int32_t value) {
    for (const Keyword& k : kKeywords)
        if (k.token >= first && k.token <= last && k.value != kNoValue && k.value == value) return k.text;
    return nullptr;
}

}  // namespace rv
