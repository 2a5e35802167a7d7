#pragma once
// Runs one of the companion programs from the build directory, with its output going to files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "paging/seqpacket_peer.h"

extern char** environ;

namespace rv::test {

inline std::string toolPath(const char* name) { return std::string(RINGVANE_BINARY_DIR) + "/" + name; }

// Starts `tool` with `args`; standard output and error go to the files given. -1 when it cannot start.
inline pid_t startTool(const char* tool, const std::vector<std::string>& args, const std::string& outFile,
                       const std::string& errFile) {
    std::string path = toolPath(tool);
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The tool's exit status, or 128 + signal.
inline int waitTool(pid_t pid) {
    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits (bounded) until a server accepts connections at `path`.
inline bool waitForServer(const std::string& path) {
    for (int waited = 0; waited < kPatienceMs; waited += 10) {
        if (connectLocal(path).valid()) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace rv::test
