#pragma once
// Where the rules of a configuration text stand, as the reader found them.
//
// The writers that keep a file's own text (config/file_update.h) change one value and leave every
// other byte alone: they need to know which bytes a rule's value takes, which rule sets which
// setting, and where each entry of NAME.INI begins. The reader fills a ConfigMap as it reads, with
// the very grammar that gives the values, so the map and the values never disagree.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/keywords.h"

namespace rv {

// One complete rule. Offsets are bytes of the text read (its CR LF line ends made LF).
struct RuleSpot {
    Tok key = Tok::Error;   // the key's token (a settings key by its kind's token)
    int32_t setting = -1;   // the row of kSettings the rule sets (PageTime = 5 sets PageDelay), or -1
    int32_t line = 0;       // from 1
    std::size_t begin = 0;  // the key's first byte
    std::size_t valueBegin = 0;  // the first byte of the value, after "=" and its blanks
    std::size_t end = 0;         // one past the value's last byte (a closing quote included)
};

// One section heading, [name]; only one with a name starts a directory entry.
struct SectionSpot {
    int32_t line = 0;
    std::size_t begin = 0;  // the first byte of the heading's word
    std::size_t end = 0;    // one past its ']'
    bool named = false;
};

struct ConfigMap {
    std::vector<RuleSpot> rules;        // in text order
    std::vector<SectionSpot> sections;  // in text order
    std::vector<int32_t> errorLines;    // the line of each syntax error, in order
};

}  // namespace rv
