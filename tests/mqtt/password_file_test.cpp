/*
 * Checks when readPasswordFile hands out a password and which reason it gives when it does not.
 * The file must be a regular one, belong to the user who runs the program, and have no read
 * permission for group or others. A refusal is nullopt with the reason in why.
 */
#include "mqtt/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

TEST(PasswordFile, IsReadOnlyWhenItIsTheUsersAndNobodyElseMayReadIt) {
    struct Case {
        const char* what;
        std::string content;
        mode_t mode;
        std::optional<std::string> password;
        std::string why;
    };
    // Write permission for the group does not count, so 0620 passes while 0640 and 0604 are
    // refused. An empty file gives an empty password, which is not the same as nullopt.
    const Case cases[] = {
        {"read by the user alone", "s3cret\n", 0600, "s3cret", ""},
        {"read-only for the user", "s3cret", 0400, "s3cret", ""},
        {"only its first line, without CR LF", "pass word\r\nsecond line\n", 0600, "pass word", ""},
        {"empty", "", 0600, "", ""},
        {"writable by the group, not readable", "s3cret\n", 0620, "s3cret", ""},
        {"readable by the group", "s3cret\n", 0640, std::nullopt, "may be read by others (mode 0640)"},
        {"readable by everyone", "s3cret\n", 0644, std::nullopt, "may be read by others (mode 0644)"},
        {"readable by others only", "s3cret\n", 0604, std::nullopt, "may be read by others (mode 0604)"},
    };
    test::TempDir dir{false};
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "secret";
        // The 0400 file of an earlier case could not be opened for writing again, except by root.
        fs::remove(file);
        test::writeFile(file, c.content);
        // The mode is set after writing, so that the umask has no part in it and 0400 does not
        // stop the write.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::string why;
        EXPECT_EQ(readPasswordFile(file.c_str(), why), c.password) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

TEST(PasswordFile, ThatIsMissingOrNoFileIsRefused) {
    test::TempDir dir{false};
    std::string why;
    EXPECT_EQ(readPasswordFile((dir.path() / "none").c_str(), why), std::nullopt);
    EXPECT_EQ(why, "cannot be opened: No such file or directory");
    EXPECT_EQ(readPasswordFile(dir.path().c_str(), why), std::nullopt);
    EXPECT_EQ(why, "is not a regular file");
    // The null device can usually be read by everyone, yet the reason named is its type, not its
    // mode.
    EXPECT_EQ(readPasswordFile("/dev/null", why), std::nullopt);
    EXPECT_EQ(why, "is not a regular file");
}

TEST(PasswordFile, OfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    test::TempDir dir{false};
    const fs::path file = dir.path() / "secret";
    test::writeFile(file, "s3cret\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The mode stays 0600, so the owner is the only thing wrong. Root could open the file all the
    // same, which means the refusal comes from comparing owners and not from a failed open.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_EQ(readPasswordFile(file.c_str(), why), std::nullopt);
    EXPECT_EQ(why, "belongs to another user");
}

}  // namespace
}  // namespace rv
