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

}  // namespace rv
