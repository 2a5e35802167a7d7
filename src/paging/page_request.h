#pragma once
// Page requests: the record handed to the paging program over <rundir>/PAGED.
//
// The record (little-endian; every byte not listed is zero):
//   offset  size  content
//        2     2  16-bit 0
//        4     2  16-bit 2
//       12    32  source tag "CID", NUL-terminated
//       44     2  16-bit text length, the NUL not counted
//       47     4  32-bit page mode (not aligned): 0 page at a scheduled time, 3 page now
//       56    32  pager id, at most 31 characters, NUL-terminated
//       88   n+1  the text, NUL-terminated
// Only the first 89 + n bytes travel, as one SOCK_SEQPACKET message. One transaction: connect (a
// missing or refusing socket fails at once), check that the paging program runs as this user, send,
// read one reply of at most 3000 bytes within the reply wait, close. The reply's content is never
// looked at.
//
// One delivery makes up to three transactions, one straight after the other, but a request is sent
// again only when it never reached the program (no connection, or the send failed). Once the program
// has taken the request it is delivered, whether its answer came in time or not: a slow program gets
// one copy, never three. A request still unread in the program's queue when the wait ends (a program
// that hangs) is not delivered, and is not sent a second time within the delivery either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

inline constexpr const char* kPagingSocketName = "PAGED";

inline constexpr int32_t kPageModeAtTime = 0;  // a page-at entry of the schedule matched
inline constexpr int32_t kPageModeNow = 3;     // override, or inside a page range

namespace page_record {
inline constexpr std::size_t kFixedZero = 2;   // 16-bit 0
inline constexpr std::size_t kFixedTwo = 4;    // 16-bit 2
inline constexpr std::size_t kTag = 12;
inline constexpr std::size_t kTagSize = 32;
inline constexpr std::size_t kLength = 44;
inline constexpr std::size_t kMode = 47;
inline constexpr std::size_t kPagerId = 56;
inline constexpr std::size_t kPagerIdSize = 32;
inline constexpr std::size_t kText = 88;  // also the header's size
inline constexpr std::size_t kTextMax = 4096;
inline constexpr std::size_t kMaxRecord = kText + kTextMax + 1;
inline constexpr std::string_view kTagText = "CID";
}  // namespace page_record

inline constexpr std::size_t kPageReplyMax = 3000;

// The bytes to send: 89 + text length. Each text ends at its first NUL; the pager id is cut to 31
// characters and the text to 4096.
std::vector<unsigned char> buildPageRequest(std::string_view pagerId, std::string_view text,
                                            int32_t mode);

struct DecodedPage {
    std::string pagerId;
    std::string text;
    int32_t mode = 0;
};

// Reads a received record back, for the paging program. Empty, with the reason in `*why`, when the
// fixed values, the terminators or the length field do not agree with the bytes received.
std::optional<DecodedPage> decodePageRequest(std::span<const unsigned char> bytes, std::string* why);

struct PageDelivery {
    int attempts = 3;
    int replyWaitMs = 10000;  // per attempt: from the connect to the reply
    std::stop_token stop;     // a stop request abandons the delivery at once
};

enum class PageOutcome {
    Delivered,     // the paging program took the request
    NotDelivered,  // no program took it: no socket, refused, or still unread when the wait ended
    ForeignPeer,   // the socket is served by a program of another user: nothing was sent
};

// Builds the request and delivers it to <rundir>/PAGED (see above).
PageOutcome sendPageRequest(std::string_view pagerId, std::string_view text, int32_t mode,
                            const PageDelivery& delivery = {});

// How one transaction ended.
enum class PageHandover {
    Answered,         // a reply (of any content) came back
    TakenUnanswered,  // the program read the request but sent no reply in time
    Unread,           // sent, but still unread when the wait ended
    NotSent,          // no connection, or the send failed: nothing reached the program
    ForeignPeer,      // the program at the socket runs as another user: nothing was sent
};

// One transaction with the socket at `path`.
PageHandover pageTransaction(const std::string& path, std::span<const unsigned char> request, int replyWaitMs,
                             std::stop_token stop = {});

}  // namespace rv
