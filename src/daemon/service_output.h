#pragma once
// What the monitor without a window says, on standard error: one line per call, every errlog.txt
// line, and a few lines of its own (where it works, a re-read of NAME.INI).
//
// The calls' and errors' lines are those of log.txt and errlog.txt, word for word: echoLogs()
// registers the echo of log/log.h, so each piece reaches standard error as it reaches its file. An
// empty line (a call that ended without a caller) is left out. Each piece goes out in one write(),
// so pieces from different threads never mix.
//
// Under systemd, standard error is a stream to the journal: $JOURNAL_STREAM names it by device and
// inode. There, each line starts with its syslog priority ("<4>" warnings: errlog.txt; "<6>"
// information: calls and the monitor's own lines), which the journal takes off and keeps as the
// entry's priority. On a terminal or in a file the lines go out as they are.

#include <string_view>

namespace rv {

enum class Priority { Error = 3, Warning = 4, Info = 6 };

// Looks whether standard error is the journal, and registers the echo of the two logs. Before any
// other thread starts.
void echoLogs();

// One line of the monitor's own (without its line end).
void say(Priority priority, std::string_view line);

}  // namespace rv
