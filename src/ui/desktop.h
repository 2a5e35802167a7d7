#pragma once
// The desktop program from start to end: start-up in its order, the message loop, the shut-down.

#include <functional>

namespace rv {

struct AppState;

// Runs the monitor in the working directory. Returns the process's exit status. `adjustForBench`,
// when given, changes the fresh record before start-up (the benchmarks' short calls); the program
// itself passes none.
int runDesktop(int argc, char** argv, const std::function<void(AppState&)>& adjustForBench = {});

}  // namespace rv
