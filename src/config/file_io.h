#pragma once
// Whole-file reads and replacing writes for the configuration files.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fdio.h"
#include "state/file_version.h"

namespace rv {

// Reads the regular file `path` whole into `out`, with every CR LF turned into LF so that files
// from either kind of system read alike. False when it cannot be opened or read, or is not a
// regular file (a FIFO or a device would block or never end).
// `version`, when given, is set to the version read (exists false when the file was not read).
bool loadTextFile(const char* path, std::string& out, FileVersion* version = nullptr);

// The version of the file at `path` now; exists false when there is none.
FileVersion fileVersionOf(const char* path);

// The write lock of a configuration file: an exclusive flock on ".NAME.lock" beside the file (beside
// the file a symbolic link leads to). Every read-modify-write of the file holds it from its read to
// its rename, so that no writer overwrites what another wrote meanwhile. The lock file is made when
// the lock is taken and removed, still locked, when it is let go; a taker that finds it locked waits,
// and one that then holds a file no longer at that name takes the lock anew.
class FileLock {
public:
    enum class State {
        Held,
        Busy,         // another holder kept it for the whole wait
        Unavailable,  // the lock file cannot be made (a folder the user may not write to)
    };

    // Takes the lock of `path`, waiting up to `waitMs` for another holder to let go.
    static FileLock take(const char* path, int waitMs);

    FileLock(FileLock&&) = default;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

    State state() const { return state_; }

private:
    FileLock(State state, UniqueFd fd, std::string path)
        : state_(state), fd_(std::move(fd)), path_(std::move(path)) {}

    State state_;
    UniqueFd fd_;
    std::string path_;
};

// loadTextFile without the CR LF change: the file's bytes as they are.
bool loadFileBytes(const char* path, std::string& out, FileVersion* version = nullptr);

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
// were killed before their rename: plain files named as tempPathFor names them, and the write lock's
// file when nobody holds it (FileLock); nothing else.
void removeStaleTempFilesOf(const char* path);

}  // namespace rv
