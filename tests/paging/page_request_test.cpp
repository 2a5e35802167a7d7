#include "paging/page_request.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paging/seqpacket_peer.h"

namespace rv {
namespace {

using namespace std::string_literals;
using test::RecordingServer;

constexpr uid_t kNobody = 65534;

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

std::string asString(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// The record written out field by field: the length and mode bytes are given as they must appear on
// the wire, so a wrong offset, width or byte order shows up as a difference.
std::string spelled(const std::string& length2, const std::string& mode4, const std::string& id,
                    const std::string& text) {
    return zeros(2) + "\x00\x00"s + "\x02\x00"s + zeros(6)  // 0..11
           + "CID"s + zeros(29)                             // 12..43 tag
           + length2 + zeros(1)                             // 44..46
           + mode4 + zeros(5)                               // 47..55
           + id + zeros(32 - id.size())                     // 56..87 pager id
           + text + zeros(1);                               // 88.. text and its NUL
}

const std::string kSummary = "12/15 14:03  John Doe 5550142 DOE JOHN";  // 38 characters

TEST(PageRequest, BytesOfEveryField) {
    struct Case {
        const char* name;
        std::string who;
        std::string text;
        int32_t mode;
        std::string expected;
    };
    const std::string id31(31, 'p');
    const std::string text399(399, 'x');
    const Case cases[] = {
        {"known summary, page now", "Bob", kSummary, kPageModeNow,
         spelled("\x26\x00"s, "\x03\x00\x00\x00"s, "Bob", kSummary)},
        {"empty text is 89 bytes", "Bob", "", kPageModeAtTime, spelled("\x00\x00"s, zeros(4), "Bob", "")},
        {"399 characters", "Bob", text399, kPageModeNow, spelled("\x8f\x01"s, "\x03\x00\x00\x00"s, "Bob", text399)},
        {"31-character pager id fills its field", id31, "hi", kPageModeNow,
         spelled("\x02\x00"s, "\x03\x00\x00\x00"s, id31, "hi")},
        {"40-character pager id is cut to 31", id31 + "QQQQQQQQQ", "hi", kPageModeNow,
         spelled("\x02\x00"s, "\x03\x00\x00\x00"s, id31, "hi")},
        {"mode bytes little-endian, unaligned", "", "a", 0x01020304,
         spelled("\x01\x00"s, "\x04\x03\x02\x01"s, "", "a")},
        {"8-bit text kept byte for byte", "B\xe9", "caf\xe9", kPageModeNow,
         spelled("\x04\x00"s, "\x03\x00\x00\x00"s, "B\xe9", "caf\xe9")},
        {"a NUL ends the text", "Bob", "AB\0CD"s, kPageModeNow, spelled("\x02\x00"s, "\x03\x00\x00\x00"s, "Bob", "AB")},
    };
    for (const Case& c : cases) {
        std::string got = asString(buildPageRequest(c.who, c.text, c.mode));
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(buildPageRequest("Bob", "", 0).size(), 89u);
    EXPECT_EQ(buildPageRequest("Bob", text399, 3).size(), 488u);
    EXPECT_EQ(buildPageRequest("Bob", kSummary, 3).size(), 127u);
}

TEST(PageRequest, DecodeReadsBackAndRefusesWhatDoesNotAgree) {
    std::string why;
    auto good = asString(buildPageRequest("Bob", kSummary, kPageModeNow));
    auto back = decodePageRequest({reinterpret_cast<const unsigned char*>(good.data()), good.size()}, &why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(back->pagerId, "Bob");
    EXPECT_EQ(back->text, kSummary);
    EXPECT_EQ(back->mode, kPageModeNow);

    auto with = [&](std::size_t at, std::string bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    struct Bad {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Bad cases[] = {
        {"too short", "hello", "5 bytes, less than a header and a terminator"},
        {"header only", zeros(88), "88 bytes, less than a header and a terminator"},
        {"more than a record", zeros(88 + 4096 + 2), "4186 bytes, more than a record holds"},
        {"wrong fixed value", with(4, "\x03"s), "fixed values 0 and 3 instead of 0 and 2"},
        {"length says more", with(44, "\x27"s), "length field 39 does not fit 127 bytes received"},
        {"text not terminated", good.substr(0, good.size() - 1) + "!", "text not terminated"},
        {"pager id not terminated", with(56, std::string(32, 'p')), "pager id not terminated"},
    };
    for (const Bad& c : cases) {
        why.clear();
        auto got = decodePageRequest({reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()}, &why);
        EXPECT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
    }
}

class PageDeliveryTest : public ::testing::Test {
protected:
    test::PrivateRunDir run;
    std::string pagedPath = run.socket(kPagingSocketName);
    std::string expected = asString(buildPageRequest("Bob", kSummary, kPageModeNow));
};

TEST_F(PageDeliveryTest, RequestArrivesWholeInOneTransaction) {
    RecordingServer paged(pagedPath);
    EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow), PageOutcome::Delivered);
    paged.drain(pagedPath);
    EXPECT_EQ(paged.messages(), std::vector<std::string>{expected});
    EXPECT_EQ(paged.connections(), 1);
}

// A paging program that has taken the request has the page, whether it answers late, never, or
// hangs up: it gets one copy, never three, so a slow program does not page the same call three
// times.
TEST_F(PageDeliveryTest, AProgramThatTookTheRequestGetsOneCopyWhateverItAnswers) {
    struct Case {
        const char* name;
        RecordingServer::Answer answer;
    };
    const Case cases[] = {
        {"closes without a reply", RecordingServer::Answer::Hangup},
        {"answers after the wait, or never", RecordingServer::Answer::Silent},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(pagedPath);
        RecordingServer paged(pagedPath, c.answer);
        PageDelivery shortWait;
        shortWait.replyWaitMs = 200;  // a silent server would otherwise hold each attempt 10 s
        EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow, shortWait), PageOutcome::Delivered) << c.name;
        paged.drain(pagedPath);
        EXPECT_EQ(paged.connections(), 1) << c.name;
        EXPECT_EQ(paged.messages(), std::vector<std::string>{expected}) << c.name;
    }
}

// A program that listens but never takes the request (it hangs): the page is not delivered, and
// its queue holds one copy, not three.
TEST_F(PageDeliveryTest, AProgramThatNeverTakesTheRequestIsNotDeliveredAndQueuesOneCopy) {
    Listener hung = listenLocal(pagedPath, 8);
    ASSERT_EQ(hung.result, ListenResult::Listening);
    PageDelivery shortWait;
    shortWait.replyWaitMs = 300;
    EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow, shortWait), PageOutcome::NotDelivered);

    // The program wakes up: everything that waits for it.
    std::vector<std::string> queued;
    for (;;) {
        pollfd p{hung.socket.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        UniqueFd c = acceptLocal(hung.socket.get());
        ASSERT_TRUE(c.valid());
        test::Reply r = test::receiveWithin(c.get(), 1000);
        if (r.kind == test::Reply::Kind::Message) queued.push_back(r.bytes);
    }
    EXPECT_EQ(queued, std::vector<std::string>{expected});
}

TEST_F(PageDeliveryTest, MissingOrRefusingSocketIsNotDelivered) {
    EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow), PageOutcome::NotDelivered);  // no file at all
    EXPECT_FALSE(std::filesystem::exists(pagedPath));
    {
        // A socket file that nobody listens on any more: every connect is refused.
        Listener stale = listenLocal(pagedPath, 1);
        ASSERT_EQ(stale.result, ListenResult::Listening);
    }
    EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow), PageOutcome::NotDelivered);
    int err = 0;
    EXPECT_FALSE(connectLocal(pagedPath, &err).valid());
    EXPECT_EQ(err, ECONNREFUSED);
}

// A paging socket that another user planted in the run folder is never sent a page (it would hear
// every caller's name and number).
TEST_F(PageDeliveryTest, ASocketOfAnotherUserGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    RecordingServer planted(pagedPath);
    ASSERT_EQ(::chown(pagedPath.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(sendPageRequest("Bob", kSummary, kPageModeNow), PageOutcome::ForeignPeer);
    EXPECT_EQ(planted.connections(), 0);
    EXPECT_TRUE(planted.messages().empty());
}

TEST_F(PageDeliveryTest, StopAbandonsTheDelivery) {
    std::stop_source source;
    RecordingServer paged(pagedPath, RecordingServer::Answer::Silent, [&] { source.request_stop(); });
    PageDelivery delivery;  // the full 10 s reply wait: only the stop can end this attempt early
    delivery.stop = source.get_token();
    sendPageRequest("Bob", kSummary, kPageModeNow, delivery);
    paged.drain(pagedPath);
    EXPECT_EQ(paged.connections(), 1);
}

}  // namespace
}  // namespace rv
