/*
 * Packs a page into one fixed-offset record, reads such a record back with its checks, and carries
 * it over a local socket. sendPageRequest builds the record once and hands the same bytes to
 * pageTransaction on each attempt, whose result decides whether another may follow. The socket
 * file's owner and then the connected peer are checked before a byte is sent. The kernel's count
 * of unread bytes tells a request that was taken but not answered from one still queued.
 */
#include "paging/page_request.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/local_socket.h"
#include "platform/rundir.h"
#include "platform/stop_poll.h"

namespace rv {

namespace {

using namespace page_record;

std::string_view upToNul(std::string_view s) {
    std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Writes the lowest byte first: a length of 300 becomes 0x2C, 0x01. The caller must have sized the
// vector, since the range is not checked here.
void putLe(std::vector<unsigned char>& out, std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The cast comes before the shift so that a top byte of 0x80 or more is not shifted as a signed
// int.
uint32_t getLe(std::span<const unsigned char> in, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

void putText(std::vector<unsigned char>& out, std::size_t at, std::string_view text) {
    std::memcpy(out.data() + at, text.data(), text.size());  // the zero after it is already there
}

}  // namespace

std::vector<unsigned char> buildPageRequest(std::string_view pagerId, std::string_view text,
                                            int32_t mode) {
    // The cut at 31 leaves the last of the field's 32 bytes zero, the terminator decodePageRequest
    // looks for.
    pagerId = upToNul(pagerId).substr(0, kPagerIdSize - 1);
    text = upToNul(text).substr(0, kTextMax);

    // Zero-filled, because the gaps between fields and the terminators are not written separately:
    // the text "Hi" gives 88 + 2 + 1 = 91 bytes.
    std::vector<unsigned char> out(kText + text.size() + 1, 0);
    putLe(out, kFixedZero, 0, 2);
    putLe(out, kFixedTwo, 2, 2);
    putText(out, kTag, kTagText);
    putLe(out, kLength, static_cast<uint32_t>(text.size()), 2);
    putLe(out, kMode, static_cast<uint32_t>(mode), 4);
    putText(out, kPagerId, pagerId);
    putText(out, kText, text);
    return out;
}

std::optional<DecodedPage> decodePageRequest(std::span<const unsigned char> bytes, std::string* why) {
    auto refuse = [&](std::string reason) -> std::optional<DecodedPage> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    const std::size_t size = bytes.size();
    if (size < kText + 1) return refuse(std::to_string(size) + " bytes, less than a header and a terminator");
    if (size > kMaxRecord) return refuse(std::to_string(size) + " bytes, more than a record holds");
    uint32_t zero = getLe(bytes, kFixedZero, 2), two = getLe(bytes, kFixedTwo, 2);
    if (zero != 0 || two != 2) {
        return refuse("fixed values " + std::to_string(zero) + " and " + std::to_string(two) +
                      " instead of 0 and 2");
    }
    const std::size_t length = getLe(bytes, kLength, 2);
    // This must hold before the length serves as an index: 91 bytes received allow only a length
    // of 2, which puts the terminator at offset 90, the last byte.
    if (size != kText + length + 1) {
        return refuse("length field " + std::to_string(length) + " does not fit " + std::to_string(size) +
                      " bytes received");
    }
    if (bytes[kText + length] != 0) return refuse("text not terminated");
    const auto* idStart = reinterpret_cast<const char*>(bytes.data() + kPagerId);
    // Has to come before the pager id is read as a C string below, which could otherwise run on
    // past its field.
    if (!std::memchr(idStart, '\0', kPagerIdSize)) return refuse("pager id not terminated");

    DecodedPage page;
    page.pagerId = idStart;
    page.text = std::string(upToNul({reinterpret_cast<const char*>(bytes.data() + kText), length}));
    page.mode = static_cast<int32_t>(getLe(bytes, kMode, 4));
    return page;
}

namespace {

// True while the request still waits, unread, in the paging program's queue: a Unix socket's sent
// bytes count against the sender until the receiver has taken them.
bool requestUnread(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0;
}

}  // namespace

PageHandover pageTransaction(const std::string& path, std::span<const unsigned char> request, int replyWaitMs,
                             std::stop_token stop) {
    // One deadline spans connect, send and reply: if the first two take 300 of 10000 ms, 9700 are
    // left for the wait.
    const long long deadline = monotonicMs() + replyWaitMs;
    // Somebody else's socket in our folder would hear every caller's name and number.
    if (fileOwner(path) == FileOwner::Foreign) return PageHandover::ForeignPeer;
    UniqueFd s = connectLocal(path);
    if (!s.valid()) return PageHandover::NotSent;
    if (!peerIsUs(s.get())) return PageHandover::ForeignPeer;
    // The request is far below the socket's buffer, but a send must not be the one unbounded wait.
    timeval limit{replyWaitMs / 1000, (replyWaitMs % 1000) * 1000};
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (!sendMessage(s.get(), request.data(), request.size())) return PageHandover::NotSent;

    StopPoll poll(std::move(stop));
    long long left = deadline - monotonicMs();
    const bool readable = poll.wait(s.get(), POLLIN, left > 0 ? static_cast<int>(left) : 0) == StopPoll::Wake::Ready;
    if (readable) {
        unsigned char reply[kPageReplyMax];
        // A readable socket that yields no message is no answer; the queue check then decides, as
        // it does after a timeout or a stop.
        if (receiveMessage(s.get(), reply, sizeof reply).kind == Received::Kind::Message) return PageHandover::Answered;
    }
    return requestUnread(s.get()) ? PageHandover::Unread : PageHandover::TakenUnanswered;
}

PageOutcome sendPageRequest(std::string_view pagerId, std::string_view text, int32_t mode,
                            const PageDelivery& delivery) {
    const std::string path = runPath(kPagingSocketName);
    if (path.empty()) return PageOutcome::NotDelivered;
    const std::vector<unsigned char> request = buildPageRequest(pagerId, text, mode);
    // Only NotSent leads to another round, by a break that leaves just the switch; the other
    // results return at once.
    for (int attempt = 0; attempt < delivery.attempts; ++attempt) {
        if (delivery.stop.stop_requested()) break;
        switch (pageTransaction(path, request, delivery.replyWaitMs, delivery.stop)) {
            case PageHandover::Answered:
            case PageHandover::TakenUnanswered: return PageOutcome::Delivered;
            // The request sits in the program's queue: another copy could reach it twice.
            case PageHandover::Unread: return PageOutcome::NotDelivered;
            case PageHandover::ForeignPeer: return PageOutcome::ForeignPeer;
            case PageHandover::NotSent: break;  // nothing reached the program: try again
        }
    }
    return PageOutcome::NotDelivered;
}

}  // namespace rv
