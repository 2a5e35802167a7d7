#pragma once
// The desktop program from start to end: start-up in its order, the message loop, the shut-down.

namespace rv {

// Runs the monitor in the working directory. Returns the process's exit status.
int runDesktop(int argc, char** argv);

}  // namespace rv
