#pragma once
// The log stamp and the two text logs of the working directory.
//
// logStamp is the local time at the head of every log.txt line. appendToLog and appendToErrorLog
// add a text to log.txt or errlog.txt in one write() on an O_APPEND descriptor, so pieces that
// different threads append never interleave inside each other, and the file is complete on disk
// after every append.

#include <ctime>
#include <string>
#include <string_view>

namespace rv {

inline constexpr const char* kLogFile = "log.txt";
inline constexpr const char* kErrorLogFile = "errlog.txt";
inline constexpr const char* kTraceFile = "trace.log";

// The stamp of a log.txt line for the time `when`: month, day, hours and minutes as "12/15 14:03",
// in the local zone, the same in every locale. Callers put one blank between it and the text.
std::string logStamp(std::time_t when);

// logStamp of the wall clock (platform/clock.h) now.
std::string logStamp();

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

// A second place for what log.txt and errlog.txt are given: the monitor without a window sends it
// to standard error, where the journal keeps it. The echo gets each piece as the file does (an
// errlog.txt line with its time stamp), also when the file could not be written; it may be called
// on any thread at once. Set before other threads start; null (the default) echoes nothing.
enum class LogFile { Calls, Errors };
using LogEcho = void (*)(LogFile file, std::string_view text);
void setLogEcho(LogEcho echo);

}  // namespace rv
