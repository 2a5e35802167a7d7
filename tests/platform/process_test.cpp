#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "test_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

using test::eventually;

std::string procFile(pid_t pid, const char* name) {
    return test::readFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The value of one "Key:\tvalue" line of /proc/PID/status.
std::string statusField(pid_t pid, const std::string& key) {
    std::string status = procFile(pid, "status");
    std::size_t at = status.find("\n" + key + ":\t");
    if (at == std::string::npos) return {};
    at += key.size() + 3;
    return status.substr(at, status.find('\n', at) - at);
}

// Field 6 of /proc/PID/stat: the session id.
std::string sessionOf(pid_t pid) {
    std::string stat = procFile(pid, "stat");
    std::size_t pos = stat.rfind(')');
    for (int field = 2; field < 6 && pos != std::string::npos; ++field) pos = stat.find(' ', pos + 1);
    if (pos == std::string::npos) return {};
    return stat.substr(pos + 1, stat.find(' ', pos + 1) - pos - 1);
}

TEST(SpawnDetached, RunsInANewSessionWithNothingOfOursAndIsReaped) {
    test::TempDir dir;
    // A descriptor that a careless start would hand down, and a signal state that must not carry.
    int leak = ::open((dir / "leak").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leak, 3);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    auto savedPipe = ::signal(SIGPIPE, SIG_IGN);

    pid_t pid = spawnDetached("exec sleep 30");

    ::signal(SIGPIPE, savedPipe);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(leak);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return procFile(pid, "comm") == "sleep\n"; }));

    // The dynamic loader of the new program holds a descriptor for a moment; ours never go away.
    const std::map<std::string, std::string> expected = {
        {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
    std::map<std::string, std::string> fds;
    auto readFds = [&] {
        fds.clear();
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            fds[e.path().filename().string()] = std::filesystem::read_symlink(e.path(), ec).string();
        return fds == expected;
    };
    EXPECT_TRUE(eventually(readFds, 2000ms));
    EXPECT_EQ(fds, expected);
    EXPECT_EQ(sessionOf(pid), std::to_string(pid)) << "leads a session of its own";
    const unsigned long long blocked = std::stoull(statusField(pid, "SigBlk"), nullptr, 16);
    const unsigned long long ignored = std::stoull(statusField(pid, "SigIgn"), nullptr, 16);
    EXPECT_EQ(blocked & (1ull << (SIGTERM - 1)), 0u) << "SIGTERM not blocked";
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE not ignored";

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Reaped: a zombie would keep its /proc entry.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

TEST(SpawnDetached, PassesTheWholeCommand) {
    test::TempDir dir;
    const std::string text = "a text of well over forty characters, with 'quotes' and $signs";
    const std::string command = "printf '%s' \"a text of well over forty characters, with 'quotes' "
                                "and \\$signs\" > out.tmp && mv out.tmp out.txt";
    ASSERT_GT(spawnDetached(command), 0);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "out.txt"); }));
    EXPECT_EQ(test::readFile(dir / "out.txt"), text);
}

}  // namespace
}  // namespace rv
