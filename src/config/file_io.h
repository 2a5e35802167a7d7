#pragma once
// Whole-file reads and replacing writes for the configuration files.

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

// Reads the regular file `path` whole into `out`, with every CR LF turned into LF so that files
// from either kind of system read alike. False when it cannot be opened or read, or is not a
// regular file (a FIFO or a device would block or never end).
bool loadTextFile(const char* path, std::string& out);

// loadTextFile without the CR LF change: the file's bytes as they are.
bool loadFileBytes(const char* path, std::string& out);

// `text` with every CR LF turned into LF, as loadTextFile gives it.
std::string withoutCrLf(std::string_view text);

// Replaces `path` with `content`: written to a new file in the same directory, synced, then renamed
// over the old one, so that readers see either the old file or the whole new one, never a part.
// 0 when done; 1 when anything failed, in which case the old file is untouched and the new one gone.
// The new file is named by tempPathFor; a write killed before its rename leaves it behind.
int replaceFile(const char* path, std::string_view content);

// The name of the new file that replaces `path`: ".NAME.tmp-" and six letters or digits drawn from
// `seed`, in the same directory (SETUP.INI is replaced through .SETUP.INI.tmp-x7Kq2B).
std::string tempPathFor(const std::string& path, uint64_t seed);

// Whether `candidate`, a name without directory, is a new file of a replace of `fileName`.
bool isTempFileOf(std::string_view candidate, std::string_view fileName);

// Removes the new files that writes of `path` (or of the file it links to) left behind when they
// were killed before their rename: plain files named as tempPathFor names them, and nothing else.
void removeStaleTempFilesOf(const char* path);

}  // namespace rv
