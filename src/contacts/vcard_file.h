#pragma once
// Reading a vCard file one card at a time, so that an address book of any size is never held whole.
//
// A card begins at a line BEGIN:VCARD and ends at a line END:VCARD (any letter case, blanks after
// them allowed). Its text is its lines, both of those included, each ended by CR LF: every CR before
// a line's LF is dropped, so a file whose lines end LF, CR LF or CR CR LF (as iPhones write them)
// gives the same card. A BEGIN line inside a card ends that card unfinished; so does the end of the
// file. Lines outside any card are passed over.

#include <functional>
#include <string>

namespace rv {

struct VcardText {
    std::string text;
    bool whole = false;  // it ended at its END:VCARD line
};

enum class VcardFileRead {
    Done,        // read to its end
    CannotOpen,  // missing, unreadable or not a regular file: no card was handed over
    BrokeOff,    // a read failed after some cards were handed over
};

// Hands every card of the file at `path` to `take` as soon as the card ends, in the file's order.
VcardFileRead readVcardFile(const std::string& path, const std::function<void(VcardText&)>& take);

}  // namespace rv
