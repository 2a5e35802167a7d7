/*
 * Formats time stamps and appends text to the logs, opening and closing the file for each piece.
 * appendToLog and appendToErrorLog share appendAndEcho, which writes the file first and then calls
 * the echo if one is set; a direct appendToFile call echoes nothing.
 */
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
    // Opening by path each time means a log that was moved or deleted is created again at the next
    // append.
    UniqueFd fd(retryEintr([&] { return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }));
    if (!fd.valid()) return 1;
    // One write keeps the piece whole in the file; a short write (a full disk) is finished in a
    // second write rather than lost.
    return writeAll(fd.get(), text) == WriteResult::Done ? 0 : 1;
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The mask keeps the top three bits: 0x9B gives 0x80, so C2 9B is escaped, while 0xA9
        // gives 0xA0, so C2 A9 stays.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c1) {
            escape(byte);
            escape(static_cast<unsigned char>(text[++i]));
        } else if (byte < 0x20 || byte == 0x7F) {
            // Line feeds are escaped too, so a line end must be added after this call.
            escape(byte);
        } else {
            out += text[i];
        }
    }
    return out;
}

int appendToLog(std::string_view text) {
    return appendAndEcho(LogFile::Calls, kLogFile, text);
}

int appendToErrorLog(std::string_view text) {
    // Stamp and text are joined first so they go out in one piece; the caller supplies the line
    // end.
    std::string line = formatTimeC("%m-%d-%y %H:%M  ", localTimeOf(wallClockNow()));
    line += text;
    return appendAndEcho(LogFile::Errors, kErrorLogFile, line);
}

void setLogEcho(LogEcho echo) {
    gEcho.store(echo, std::memory_order_release);
}

}  // namespace rv
