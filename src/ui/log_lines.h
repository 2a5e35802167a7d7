#pragma once
// The lines of log.txt taken apart, for the Calls window and the tray icon's menu: pure, so it is
// tested without a window.
//
// A caller's line is "MM/DD HH:MM " (12 bytes), the name column (the directory's name, 18 bytes and a
// blank; empty for a caller not listed), the number column (at least 11 bytes, or the number and a
// blank when it is longer), then the received name, with "(Call Blocked)" right after it when the
// caller was hung up on. The scheduler's notes ("Paging ...", "Clearing all pages") carry the same
// time stamp but are no calls, nor is any line without the stamp. Empty lines (a call that ended
// without a caller) are no records.

#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct LogRecord {
    bool isCall = false;   // a caller's line; else a note
    std::string stamp;     // "12/15 14:03"; empty for a line without one
    std::string name;      // the directory's name; empty for a caller not listed
    std::string number;    // as logged: the digits, "O" (out of area), "P" (private), "NO ID SENT"
    std::string received;  // the name the network sent
    bool blocked = false;  // hung up on
    std::string text;      // the whole line, without its line end
};

LogRecord parseLogLine(std::string_view line);

// Every line of the log that is not empty, in file order. A last line without its line end is
// taken too (the log is appended to in whole lines, so it is one being written only in a test).
std::vector<LogRecord> logRecords(std::string_view fileBytes);

// "Out of area" and "Private" for the number column's letters, the number itself otherwise.
std::string numberText(std::string_view number);

// The last `count` calls of log.txt for the tray icon's menu, newest first, each as one short line:
// the time, the name column, the number and the received name, apart by two blanks, a field the
// line left empty or that repeats the one before it dropped, and "O" and "P" for the number said
// as the banner says them. The scheduler's notes are passed over.
std::vector<std::string> lastCallLines(std::string_view fileBytes, std::size_t count);

}  // namespace rv
