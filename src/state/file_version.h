#pragma once
// FileVersion: one version of a file, as a reader or writer saw it. A replace makes a new file (a new
// inode), an edit in place a new size or time, so a writer that finds another version than the one
// it read knows that someone else has written the file since.

#include <cstdint>

namespace rv {

struct FileVersion {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const FileVersion&) const = default;
};

}  // namespace rv
