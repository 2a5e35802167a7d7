#include "platform/rundir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(RunDir, ChoosesAPrivateFolderOrNone) {
    enum class Want { Xdg, Fallback, None };
    struct Case {
        const char* name;
        // Prepares the XDG folder (given its path; returns the value to pass, "" for unset) and the
        // fallback folder's place.
        std::function<std::string(const fs::path& xdg, const fs::path& fallback)> prepare;
        Want want;
    };
    auto xdgWithMode = [](unsigned mode) {
        return [mode](const fs::path& xdg, const fs::path&) {
            fs::create_directory(xdg);
            ::chmod(xdg.c_str(), mode);
            return xdg.string();
        };
    };
    const Case cases[] = {
        {"XDG folder of ours, 0700", xdgWithMode(0700), Want::Xdg},
        {"XDG folder open to others", xdgWithMode(0755), Want::Fallback},
        {"XDG unset", [](const fs::path&, const fs::path&) { return std::string(); }, Want::Fallback},
        {"XDG relative", [](const fs::path&, const fs::path&) { return std::string("run"); }, Want::Fallback},
        {"XDG missing", [](const fs::path& xdg, const fs::path&) { return xdg.string(); }, Want::Fallback},
        {"XDG a symlink to a file",
         [](const fs::path& xdg, const fs::path&) {
             test::writeFile(xdg.string() + ".file", "");
             fs::create_symlink(xdg.string() + ".file", xdg);
             return xdg.string();
         },
         Want::Fallback},
        {"fallback exists, ours but open: closed to 0700",
         [](const fs::path&, const fs::path& fb) {
             fs::create_directory(fb);
             ::chmod(fb.c_str(), 0755);
             return std::string();
         },
         Want::Fallback},
        {"fallback is a symlink to a folder of ours",
         [](const fs::path&, const fs::path& fb) {
             fs::create_directory(fb.string() + ".real");
             ::chmod((fb.string() + ".real").c_str(), 0700);
             fs::create_directory_symlink(fb.string() + ".real", fb);
             return std::string();
         },
         Want::None},
        {"fallback is a file",
         [](const fs::path&, const fs::path& fb) {
             test::writeFile(fb, "");
             return std::string();
         },
         Want::None},
    };
    for (const Case& c : cases) {
        test::TempDir base(false);
        fs::path xdg = base / "xdg";
        fs::path fallback = base / ("ringvane-" + std::to_string(::geteuid()));
        std::string xdgValue = c.prepare(xdg, fallback);
        std::string got = resolveRunDir(xdgValue.empty() ? nullptr : xdgValue.c_str(), base.path().string());
        switch (c.want) {
            case Want::Xdg: EXPECT_EQ(got, xdg.string()) << c.name; break;
            case Want::Fallback:
                EXPECT_EQ(got, fallback.string()) << c.name;
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(fallback))) << c.name;
                EXPECT_EQ(modeOf(fallback), 0700u) << c.name;
                break;
            case Want::None: EXPECT_EQ(got, "") << c.name; break;
        }
    }
}

TEST(RunDir, FallbackOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder for another user";
    test::TempDir base(false);
    fs::path fallback = base / ("ringvane-" + std::to_string(::geteuid()));
    fs::create_directory(fallback);
    ::chmod(fallback.c_str(), 0700);
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    EXPECT_EQ(resolveRunDir(nullptr, base.path().string()), "");
    EXPECT_EQ(modeOf(fallback), 0700u);
}

}  // namespace
}  // namespace rv
