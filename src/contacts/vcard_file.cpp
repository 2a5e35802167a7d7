/*
 * Reads a file in blocks and hands each card to the caller as soon as it is complete, so that
 * memory holds one card and not the file. readVcardFile puts lines together across block borders,
 * and CardCutter turns lines into cards, dropping what lies between them. Lines reach the cutter
 * in file order, and end() must follow the last one to hand over a card left open.
 */
#include "contacts/vcard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include "platform/fdio.h"

namespace rv {

namespace {

// `word` must be in upper case. Blanks after it are allowed, other text is not.
bool lineIs(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    return line.substr(word.size()).find_first_not_of(" \t\r") == std::string_view::npos;
}

// Cuts the lines into cards as they come.
struct CardCutter {
    const std::function<void(VcardText&)>& take;
    VcardText card;
    bool inside = false;

    void line(std::string_view line) {
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineIs(line, "BEGIN:VCARD")) {
            // A new BEGIN before the END hands over the unfinished card, without `whole` being set
            // here.
            if (inside) take(card);
            card = {};
            inside = true;
        }
        if (!inside) return;
        card.text.append(line);
        card.text += "\r\n";
        if (lineIs(line, "END:VCARD")) {
            card.whole = true;
            inside = false;
            take(card);
            card = {};
        }
    }

    void end() {
        if (inside) take(card);
        inside = false;
    }
};

}  // namespace

VcardFileRead readVcardFile(const std::string& path, const std::function<void(VcardText&)>& take) {
    // Opened without blocking and read only when a regular file: a FIFO or device named by mistake
    // does not hang the import.
    UniqueFd fd(retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.valid()) return VcardFileRead::CannotOpen;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return VcardFileRead::CannotOpen;

    CardCutter cutter{take, {}, false};
    std::string pending;  // the start of a line whose LF is not read yet
    char block[65536];
    bool readAny = false;
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(fd.get(), block, sizeof block); });
        // Cards handed over before the error stay with the caller; the one still open is dropped,
        // since end() is not reached.
        if (n < 0) return readAny ? VcardFileRead::BrokeOff : VcardFileRead::CannotOpen;
        if (n == 0) break;
        readAny = true;
        std::string_view rest(block, static_cast<std::size_t>(n));
        for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
            // A line that lies wholly in this block goes on without being copied.
            if (pending.empty()) {
                cutter.line(rest.substr(0, lf));
            } else {
                pending.append(rest.substr(0, lf));
                cutter.line(pending);
                pending.clear();
            }
            rest.remove_prefix(lf + 1);
        }
        pending.append(rest);
    }
    // The last line may have no LF, and it may be the END of a card.
    if (!pending.empty()) cutter.line(pending);
    cutter.end();
    return VcardFileRead::Done;
}

}  // namespace rv
