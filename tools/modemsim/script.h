#pragma once
// Call scripts for the simulated modem.
//
// A script is a text file; each line is one step:
//
//   # a comment            ignored (only when '#' is the line's first character)
//   @pause MS              wait MS milliseconds before the next step
//   @ring COUNT GAP        COUNT lines "RING", GAP milliseconds apart (the ring cadence)
//   @raw TEXT              send TEXT as it stands, without a line end
//   TEXT                   send TEXT and then CR LF, as a modem ends its lines; an empty line sends
//                          CR LF alone
//
// Inside TEXT: \r \n \t \\ and \xHH stand for carriage return, line feed, tab, a backslash and the
// byte HH, so any byte at all can be sent (a line that must begin with '#' or '@' starts with \x23 or
// \x40). A carriage return at the end of a file line (CR LF files) is not part of it.
//
// A caller with number and name, between the first and second ring:
//
//   @ring 1 0
//   @pause 500
//   DATE = 0321
//   TIME = 1405
//   NMBR = 5550142
//   NAME = DOE JOHN
//   @pause 4000
//   @ring 1 0

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::sim {

// One thing to send: `bytes` after a pause of `delayMs` counted from the end of the previous step.
struct ScriptStep {
    int delayMs = 0;
    std::string bytes;

    bool operator==(const ScriptStep&) const = default;
};

// The byte text that `text` stands for (escapes as above). An unknown or cut escape stays as written.
std::string decodeEscapes(std::string_view text);

// The byte text written readably: printable ASCII as it is, a backslash doubled, \r \n \t, and
// every other byte as \xHH. decodeEscapes reverses it.
std::string encodeEscapes(std::string_view bytes);

// The steps of a script. A directive with a bad or missing number yields nothing, with `error` set
// to "line N: ..." (the first such line).
std::optional<std::vector<ScriptStep>> parseScript(std::string_view text, std::string* error = nullptr);

// parseScript of a file's content; nothing, with `error` set, when the file cannot be read.
std::optional<std::vector<ScriptStep>> loadScript(const std::filesystem::path& file,
                                                  std::string* error = nullptr);

}  // namespace rv::sim
