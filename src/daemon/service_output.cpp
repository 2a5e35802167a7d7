#include "daemon/service_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log.h"
#include "platform/fdio.h"

namespace rv {

namespace {

// Written by echoLogs() before other threads start, then only read.
bool gToJournal = false;

// True when $JOURNAL_STREAM ("DEVICE:INODE") names the descriptor standard error is.
bool standardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    uintmax_t device = 0, inode = 0;
    if (stream == nullptr) return false;
    if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
    struct stat st {};
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Writes the lines of `text` (each ended by '\n', the last one too) in one piece, empty lines left
// out, each behind the priority when standard error is the journal.
void writeLines(Priority priority, std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (gToJournal) out += "<" + std::to_string(static_cast<int>(priority)) + ">";
        out += line;
        out += '\n';
    }
    if (!out.empty()) writeAll(STDERR_FILENO, out);
}

void echo(LogFile file, std::string_view text) {
    writeLines(file == LogFile::Errors ? Priority::Warning : Priority::Info, text);
}

}  // namespace

void echoLogs() {
    gToJournal = standardErrorIsJournal();
    setLogEcho(echo);
}

void say(Priority priority, std::string_view line) {
    writeLines(priority, line);
}

}  // namespace rv
