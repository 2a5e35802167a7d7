#pragma once
// Modem line assembly and the caller-message parser (modem thread only).
//
// Bytes from the modem are gathered in a LineAssembly up to and including each carriage return;
// every completed line is parsed into a ring, a caller-ID alert, or a number, name or reason field
// for call handling. Any byte stream at all is accepted: a run of 1020 bytes without a carriage
// return is dropped, a zero byte ends a line's text, and nothing is ever read or written outside the
// line buffer.

#include <cstdint>
#include <string_view>

namespace rv {

struct AppState;

// The line being assembled. The modem thread owns one for as long as it runs, so a line that a
// closed port cut off is continued with the first bytes after the port is open again.
class LineAssembly {
public:
    explicit LineAssembly(AppState& state) : state_(state) {}
    LineAssembly(const LineAssembly&) = delete;
    LineAssembly& operator=(const LineAssembly&) = delete;

    // Takes every byte waiting in state.modemPort's ring and feeds it to take(). Returns when the
    // port has no more data, or at once when there is no port. The caller holds state.portMutex. The
    // caller-ID block being gathered counts the bytes as heard (calls/caller_block.h).
    void poll();

    // One byte from the modem: copied to trace.log when tracing (flushed at once), added to the line,
    // and the line parsed when the byte is a carriage return.
    void take(unsigned char byte);
    // Each byte of `bytes` in turn.
    void take(std::string_view bytes);

    // The bytes of the line not yet ended.
    std::string_view pending() const { return {line_, static_cast<std::size_t>(length_)}; }

    static constexpr int32_t kMaxLength = 1019;  // a longer run without a carriage return is dropped

private:
    AppState& state_;
    char line_[kMaxLength + 5]{};  // the line, its carriage return and a terminating zero
    int32_t length_ = 0;
};

}  // namespace rv
