#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/fdio.h"

namespace rv {

namespace {

// Layouts of "%Nt"; index 0 serves every number without a layout of its own.
constexpr const char* kTimeLayouts[] = {
    "%m-%d-%y %H:%M",          // 0 and any other number
    "%m-%d-%y %I:%M %p",       // 1
    "%H:%M:%S",                // 2
    "%I:%M:%S %p",             // 3
    "%m-%d-%y",                // 4
    "%d-%b-%Y %H:%M:%S",       // 5
    "%m/%d %H:%M",             // 6
};
constexpr int kLayoutCount = sizeof kTimeLayouts / sizeof kTimeLayouts[0];
constexpr std::size_t kMaxTimeText = 59;

// Digits of `value` in `base` after the cut-or-fill rule: width 1..19 gives exactly `width`
// characters (filled in front, or only the last `width` kept); 0 or 20 and more, the bare number.
void appendNumber(std::string& out, uint32_t magnitude, bool negative, unsigned base, int width,
                  bool zeroFill) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[40];
    int len = 0;
    do {
        buf[len++] = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (negative) buf[len++] = '-';
    // buf holds the text reversed.
    if (width >= 1 && width <= 19) {
        for (int i = len; i < width; ++i) out += zeroFill ? '0' : ' ';
        int keep = len < width ? len : width;
        for (int i = keep - 1; i >= 0; --i) out += buf[i];
        return;
    }
    for (int i = len - 1; i >= 0; --i) out += buf[i];
}

}  // namespace

std::string logTimeText(int n, std::time_t when) {
    const char* layout = (n >= 1 && n < kLayoutCount) ? kTimeLayouts[n] : kTimeLayouts[0];
    std::string text = formatTimeC(layout, localTimeOf(when));
    return text.size() <= kMaxTimeText ? text : std::string();
}

std::string formatLogText(std::string_view format, std::initializer_list<LogArg> args) {
    std::string out;
    auto next = args.begin();
    auto takeArg = [&]() -> LogArg {
        if (next == args.end()) return LogArg(int32_t{0});
        return *next++;
    };
    auto takeNumber = [&]() -> uint32_t {
        LogArg a = takeArg();
        return a.isText ? 0u : static_cast<uint32_t>(a.number);
    };

    std::size_t i = 0;
    while (i < format.size()) {
        char ch = format[i++];
        if (ch != '%') {
            out += ch;
            continue;
        }
        bool zeroFill = i < format.size() && format[i] == '0';
        int width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            if (width < 1000) width = width * 10 + (format[i] - '0');
            ++i;
        }
        if (i >= format.size()) break;  // a lone '%' (or '%' and digits) ends the output
        char directive = format[i++];
        switch (directive) {
            case '%':
                out += '%';
                break;
            case 'l':
                if (i < format.size() && format[i] == 'd') {
                    ++i;
                    int32_t v = static_cast<int32_t>(takeNumber());
                    appendNumber(out, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v),
                                 v < 0, 10, width, zeroFill);
                }
                // Otherwise the character after the 'l' is copied as ordinary text.
                break;
            case 'd':
            case 'D': {
                int32_t v = static_cast<int32_t>(takeNumber());
                appendNumber(out, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), v < 0,
                             10, width, zeroFill);
                break;
            }
            case 'u':
            case 'U':
                appendNumber(out, takeNumber(), false, 10, width, zeroFill);
                break;
            case 'o':
            case 'O':
                appendNumber(out, takeNumber(), false, 8, width, zeroFill);
                break;
            case 'x':
            case 'X':
                appendNumber(out, takeNumber(), false, 16, width, zeroFill);
                break;
            case 'c':
                out += static_cast<char>(takeNumber() & 0xFF);
                break;
            case 's': {
                LogArg a = takeArg();
                std::string_view text = a.isText ? a.text : std::string_view();
                out += text;
                for (std::size_t n = text.size(); n < static_cast<std::size_t>(width); ++n) out += ' ';
                break;
            }
            case 't':
                out += logTimeText(width, wallClockNow());
                break;
            default:
                break;  // unknown directives print nothing
        }
    }
    return out;
}

int appendToFile(const char* path, std::string_view text) {
    UniqueFd fd(retryEintr([&] { return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }));
    if (!fd.valid()) return 1;
    // One write keeps the piece whole in the file; a short write (a full disk) is finished in a
    // second write rather than lost.
    return writeAll(fd.get(), text) == WriteResult::Done ? 0 : 1;
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c1) {
            escape(byte);
            escape(static_cast<unsigned char>(text[++i]));
        } else if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else {
            out += text[i];
        }
    }
    return out;
}

int appendToLog(std::string_view text) { return appendToFile(kLogFile, text); }

int appendToErrorLog(std::string_view text) {
    std::string line = formatTimeC("%m-%d-%y %H:%M  ", localTimeOf(wallClockNow()));
    line += text;
    return appendToFile(kErrorLogFile, line);
}

}  // namespace rv
