/*
 * Each read goes through one descriptor: the file is opened, its type, owner and mode are checked
 * there, and then up to the limit is read. Reading a password adds a cut at the first line end. A
 * failure leaves a phrase without the path, so that the caller can put the setting and path in
 * front.
 */
#include "mqtt/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fdio.h"

namespace rv {

namespace {
// Longer than any password a broker takes; what is beyond it is not read.
constexpr std::size_t kLongestPassword = 4096;
}  // namespace

std::optional<std::string> readSmallFile(const char* path, bool secret, std::size_t limit,
                                         std::string& why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, before fstat can turn
    // it down.
    UniqueFd fd(retryEintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!fd.valid()) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return std::nullopt;
    }
    if (secret && st.st_uid != ::geteuid()) {
        why = "belongs to another user";
        return std::nullopt;
    }
    // Mode 0640 has the group's read bit and is refused; 0600 passes.
    if (secret && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = std::string("may be read by others (mode ") + mode + ")";
        return std::nullopt;
    }
    // read may return less than asked, so the loop goes on until the limit or the end of the file,
    // and resize drops the unused rest.
    std::string text(limit, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        ssize_t n = retryEintr([&] { return ::read(fd.get(), text.data() + have, text.size() - have); });
        if (n < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return text;
}

std::optional<std::string> readPasswordFile(const char* path, std::string& why) {
    std::optional<std::string> text = readSmallFile(path, true, kLongestPassword, why);
    if (!text) return std::nullopt;
    // Cutting at either character turns "abc\r\n" into "abc"; an empty file gives an empty
    // password, not nullopt.
    std::size_t end = text->find_first_of("\r\n");
    if (end != std::string::npos) text->resize(end);
    return text;
}

}  // namespace rv
