#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/fdio.h"

namespace rv {

std::string logStamp(std::time_t when) { return formatTimeC("%m/%d %H:%M", localTimeOf(when)); }

std::string logStamp() { return logStamp(wallClockNow()); }

namespace {

std::atomic<LogEcho> gEcho{nullptr};

int appendAndEcho(LogFile file, const char* path, std::string_view text) {
    const int result = appendToFile(path, text);
    if (LogEcho echo = gEcho.load(std::memory_order_acquire)) echo(file, text);
    return result;
}

}  // namespace

int appendToFile(const char* path, std::string_view text) {
    UniqueFd fd(retryEintr([&] { return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }));
    if (!fd.valid()) return 1;
    // One write keeps the piece whole in the file; a short write (a full disk) is finished in a
    // second write rather than lost.
    return writeAll(fd.get(), text) == WriteResult::Done ? 0 : 1;
}

int appendToLog(std::string_view text) {
    return appendAndEcho(LogFile::Calls, kLogFile, text);
}

int appendToErrorLog(std::string_view text) {
    std::string line = formatTimeC("%m-%d-%y %H:%M  ", localTimeOf(wallClockNow()));
    line += text;
    return appendAndEcho(LogFile::Errors, kErrorLogFile, line);
}

void setLogEcho(LogEcho echo) {
    gEcho.store(echo, std::memory_order_release);
}

}  // namespace rv
