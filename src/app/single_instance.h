#pragma once
// One monitor per user at a time.
//
// Two copies would split the modem and the control socket between them, and the one that ends last
// would overwrite the other's settings. So before a copy reads or opens anything it takes a lock
// file in the private run folder, <rundir>/RINGVANE.lock, with flock: the kernel gives it to exactly
// one of two copies started at the same moment, and takes it back when that copy ends, however it
// ends. A copy that does not get it asks the running one, over its control socket, to bring its
// window forward, and ends without touching any file.

#include "platform/fdio.h"

namespace rv {

class InstanceLock {
public:
    enum class Outcome {
        Held,             // this copy is the one
        AnotherCopyRuns,  // another copy holds the lock
        Unavailable,      // no run folder, or the lock file cannot be made: this copy runs unguarded
    };

    // Takes the lock in <rundir>; never waits.
    static InstanceLock take();

    Outcome outcome() const { return outcome_; }

private:
    UniqueFd file_;
    Outcome outcome_ = Outcome::Unavailable;
};

inline constexpr const char* kInstanceLockName = "RINGVANE.lock";

// Asks the copy that runs to bring its window forward, waiting up to `patienceMs` for it to serve
// its control socket (it may be starting up). True when it answered.
bool showRunningCopy(int patienceMs);

}  // namespace rv
