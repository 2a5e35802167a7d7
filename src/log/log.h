#pragma once
// The log formatter and the two text logs of the working directory.
//
// formatLogText is the program's own small printf: numbers are cut to their width rather than
// widened, and "%Nt" inserts the current local time in one of seven layouts. appendToLog and
// appendToErrorLog add a text to log.txt or errlog.txt in one write() on an O_APPEND descriptor, so
// pieces that different threads append never interleave inside each other, and the file is complete
// on disk after every append.

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rv {

inline constexpr const char* kLogFile = "log.txt";
inline constexpr const char* kErrorLogFile = "errlog.txt";
inline constexpr const char* kTraceFile = "trace.log";

// One argument of formatLogText: a 32-bit number (also a character) or a text.
struct LogArg {
    LogArg(int32_t v) : number(v) {}
    LogArg(uint32_t v) : number(static_cast<int32_t>(v)) {}
    LogArg(char c) : number(static_cast<unsigned char>(c)) {}
    LogArg(const char* s) : text(s ? s : ""), isText(true) {}
    LogArg(std::string_view s) : text(s), isText(true) {}
    LogArg(const std::string& s) : text(s), isText(true) {}

    int32_t number = 0;
    std::string_view text;
    bool isText = false;
};

// Formats `format` with `args`; "%t" directives use the wall clock (platform/clock.h). A missing
// argument reads as 0 or the empty text.
std::string formatLogText(std::string_view format, std::initializer_list<LogArg> args = {});

// The time text of layout n of "%Nt" for the given time.
std::string logTimeText(int n, std::time_t when);

// Appends `text` to log.txt exactly as given. 0, or 1 when the file cannot be opened or written.
int appendToLog(std::string_view text);

// `text` with every control character written as \xHH: the bytes below 0x20 and 0x7F, and the C1
// controls U+0080..U+009F (0xC2 0x80..0x9F in UTF-8) as their two bytes, so that a caller's text in
// log.txt sends no escape sequence to a terminal that shows the file. Everything else is kept.
std::string escapeControls(std::string_view text);

// Appends "%m-%d-%y %H:%M  " and then `text` to errlog.txt. 0, or 1 on failure.
int appendToErrorLog(std::string_view text);

// Appends `text` to the file `path` in one write. 0, or 1 on failure.
int appendToFile(const char* path, std::string_view text);

}  // namespace rv
