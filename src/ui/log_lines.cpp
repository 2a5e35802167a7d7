#include "ui/log_lines.h"

#include <algorithm>

namespace rv {

std::vector<std::string> logWindowLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t lineEnd = bytes.find('\n');
        std::size_t length = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
        length = std::min(length, kLogPieceBytes);
        std::string_view piece = bytes.substr(0, length);
        bytes.remove_prefix(length);

        if (piece.size() < kLogShortestPiece) continue;
        std::size_t begin = piece.find_first_not_of("\n\r");
        if (begin == std::string_view::npos) continue;
        piece.remove_prefix(begin);
        piece = piece.substr(0, piece.find_first_of("\n\r"));
        lines.emplace_back(piece);
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

}  // namespace rv
