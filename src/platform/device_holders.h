#pragma once
// Which programs hold a device open: what a user needs to know when the modem is "in use".
//
// Linux shows every open descriptor of a process as a link in /proc/<pid>/fd that names the file.
// The device is found by its identity (device and inode number), not by its name, so a holder that
// opened /dev/serial/by-id/... is found for /dev/ttyACM0 and the other way round. A process whose
// descriptors may not be read (another user's, for an ordinary user) is passed over: the answer is
// then shorter, never wrong. The program is named as /proc/<pid>/comm names it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace rv {

struct DeviceHolder {
    pid_t pid = 0;
    std::string program;  // the process's command name, such as "minicom"
};

// The processes other than this one that have `path` open, lowest process id first; at most `limit`
// of them. Empty when the device does not exist or no holder can be seen.
std::vector<DeviceHolder> deviceHolders(const std::string& path, std::size_t limit = 4,
                                        const std::string& procRoot = "/proc");

}  // namespace rv
