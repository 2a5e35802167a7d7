// Finding the programs that hold a device open, through /proc, by the file's identity.

#include "platform/device_holders.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "child_process.h"
#include "test_support.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

TEST(DeviceHolders, NamesTheProgramsHoldingTheFileByWhateverNameTheyOpenedIt) {
    test::TempDir dir;
    test::writeFile(dir / "device", "");
    std::filesystem::create_symlink(dir / "device", dir / "by-id");
    EXPECT_EQ(deviceHolders((dir / "device").string()).size(), 0u) << "nobody holds it yet";

    // This process holds it too, but is never named: the holder is always another program.
    const int own = ::open((dir / "device").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    test::ChildProcess holder("/bin/sh", {"-c", "exec sleep 60 3<\"$0\"", (dir / "by-id").string()});
    ASSERT_TRUE(holder.started());
    const std::string comm = "/proc/" + std::to_string(holder.pid()) + "/comm";
    ASSERT_TRUE(test::waitUntil(5s, [&] { return test::readFile(comm) == "sleep\n"; }));

    for (const char* name : {"device", "by-id"}) {
        SCOPED_TRACE(name);
        const std::vector<DeviceHolder> found = deviceHolders((dir / name).string());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].pid, holder.pid());
        EXPECT_EQ(found[0].program, "sleep");
    }
    ::close(own);
    EXPECT_EQ(deviceHolders((dir / "missing").string()).size(), 0u);
    EXPECT_EQ(deviceHolders("").size(), 0u);
}

}  // namespace
}  // namespace rv
