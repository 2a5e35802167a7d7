#pragma once
// Starting a command on its own, the way a desktop starts a program for the user: nothing waits for
// it and nothing of ours leaks into it.

#include <sys/types.h>

#include <string_view>

namespace rv {

// Runs `/bin/sh -c COMMAND` (the whole command, never cut) in a new session, with standard input,
// output and error on /dev/null, no descriptor of ours from 3 up, an empty signal mask and default
// signal actions. Returns at once with the child's process id, or -1 when it could not be started.
// A detached thread waits for the child's end, so it never stays behind as a zombie.
pid_t spawnDetached(std::string_view command);

}  // namespace rv
