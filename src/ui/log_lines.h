#pragma once
// The lines the Log Window lists, from the bytes of log.txt: pure, so it is tested without a window.
//
// The file is taken in pieces of at most 119 bytes, each ending at a line feed or at the 119th
// byte, so a long line arrives as several pieces. A piece shorter than 4 bytes, line end included
// (the blank separator lines of the log), is skipped; otherwise leading line-end bytes are skipped
// and the piece is cut at the next carriage return or line feed. A piece that holds nothing but
// line ends lists nothing. The result is newest first: the last piece of the file comes first.

#include <string>
#include <string_view>
#include <vector>

namespace rv {

inline constexpr std::size_t kLogPieceBytes = 119;
inline constexpr std::size_t kLogShortestPiece = 4;

std::vector<std::string> logWindowLines(std::string_view fileBytes);

// The last `count` calls of log.txt for the tray icon's menu, newest first, each as one short line:
// the time, the name column, the number and the received name, apart by two blanks, a field the
// line left empty or that repeats the one before it dropped, and "O" and "P" for the number said
// as the banner says them. The scheduler's notes ("Paging ...", "Clearing all pages") are not
// calls and are passed over.
std::vector<std::string> lastCallLines(std::string_view fileBytes, std::size_t count);

}  // namespace rv
