#pragma once
// <rundir>: the private folder that holds the program's local sockets (RINGVANE, PAGED).
//
// $XDG_RUNTIME_DIR when it is set, absolute, a real folder owned by this user and closed to
// everybody else (mode 0700). Otherwise /tmp/ringvane-<uid>, created 0700 when missing and refused
// when it is a symlink or belongs to another user: in a shared /tmp somebody else could have made it
// first and would then see, or stand in for, our sockets.

#include <string>
#include <string_view>

namespace rv {

// The folder as the environment gives it, or "" when no usable folder exists.
std::string runDir();

// runDir() with its inputs passed in, for tests: `xdgRuntimeDir` may be null (unset); the fallback
// folder is `<fallbackBase>/ringvane-<uid>`.
std::string resolveRunDir(const char* xdgRuntimeDir, std::string_view fallbackBase);

// <rundir>/<name>, or "" when there is no usable folder.
std::string runPath(std::string_view name);

}  // namespace rv
