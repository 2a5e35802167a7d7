#pragma once
// Whole-file reads and replacing writes for the configuration files.

#include <string>
#include <string_view>

namespace rv {

// Reads the regular file `path` whole into `out`, with every CR LF turned into LF so that files
// from either kind of system read alike. False when it cannot be opened or read, or is not a
// regular file (a FIFO or a device would block or never end).
bool loadTextFile(const char* path, std::string& out);

// Replaces `path` with `content`: written to a new file in the same directory, synced, then renamed
// over the old one, so that readers see either the old file or the whole new one, never a part.
// 0 when done; 1 when anything failed, in which case the old file is untouched and the new one gone.
int replaceFile(const char* path, std::string_view content);

}  // namespace rv
