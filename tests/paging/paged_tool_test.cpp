// ringvane-paged end to end: the real program, fed by the monitor's own sendPageRequest.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>

#include "paging/page_request.h"
#include "paging/seqpacket_peer.h"
#include "paging/tool_runner.h"

namespace rv {
namespace {

// Keeps the socket and the tool's output files together in one private folder, and shares no
// running tool between tests: each test starts its own and waits for it to exit.
class PagedTool : public ::testing::Test {
protected:
    test::PrivateRunDir run;  // also the working directory
    std::string socketPath = run.socket(kPagingSocketName);
    std::string out = (run.path() / "out.txt").string();
    std::string err = (run.path() / "err.txt").string();
};

// One printed page: a time stamp of the machine's clock, then the exact text.
std::regex pageLine(const std::string& rest) {
    // The text goes into the pattern unescaped, so a page with characters special to a regex would
    // need escaping first. As regex_match covers the whole output, a second printed line fails the
    // test.
    return std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + rest + "\n");
}

TEST_F(PagedTool, PrintsThePageAnswersAndFeedsTheCommand) {
    pid_t pid = test::startTool("ringvane-paged", {"--once", "--", "sh", "-c", "cat > fed.txt"}, out, err);
    ASSERT_GT(pid, 0);
    // Without this wait the page could be sent before the socket exists and come back as
    // NotDelivered.
    ASSERT_TRUE(test::waitForServer(socketPath));

    EXPECT_EQ(sendPageRequest("Bob", "12/15 14:03  John Doe 5550142", kPageModeNow), PageOutcome::Delivered);

    // The files are read after the exit, when the tool writes no more to them. With --once, one
    // page is enough to end it.
    EXPECT_EQ(test::waitTool(pid), 0);
    std::string printed = test::readFile(out);
    EXPECT_TRUE(std::regex_match(printed, pageLine("page to Bob: 12/15 14:03  John Doe 5550142"))) << printed;
    EXPECT_EQ(test::readFile("fed.txt"), "12/15 14:03  John Doe 5550142\n");
    EXPECT_EQ(test::readFile(err), "");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(PagedTool, BadRequestIsReportedUnansweredAndServiceGoesOn) {
    pid_t pid = test::startTool("ringvane-paged", {"--once"}, out, err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::waitForServer(socketPath));

    // Connects by hand because sendPageRequest() builds a proper record and could not send these 5
    // bytes.
    UniqueFd bad = connectLocal(socketPath);
    ASSERT_TRUE(bad.valid());
    ASSERT_TRUE(test::sendText(bad.get(), "hello"));
    EXPECT_EQ(test::receiveWithin(bad.get(), test::kPatienceMs), test::kClosed);

    // Line breaks in a text must not break the one-line record; the command would get them as sent.
    EXPECT_EQ(sendPageRequest("Bob", "two\nlines", kPageModeAtTime), PageOutcome::Delivered);
    // The refused request did not use up --once: the tool stayed for the good page and still exits
    // with 0.
    EXPECT_EQ(test::waitTool(pid), 0);
    std::string printed = test::readFile(out);
    EXPECT_TRUE(std::regex_match(printed, pageLine("page to Bob: two lines"))) << printed;
    EXPECT_EQ(test::readFile(err), "ringvane-paged: bad request: 5 bytes, less than a header and a terminator\n");
}

TEST_F(PagedTool, SecondCopyLeavesTheFirstItsSocket) {
    // Started without --once, so it serves until the SIGTERM below.
    pid_t first = test::startTool("ringvane-paged", {}, out, err);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(test::waitForServer(socketPath));

    // The second copy gets files of its own, so its complaint cannot mix with what the first one
    // prints.
    std::string err2 = (run.path() / "err2.txt").string();
    pid_t second = test::startTool("ringvane-paged", {}, (run.path() / "out2.txt").string(), err2);
    ASSERT_GT(second, 0);
    EXPECT_EQ(test::waitTool(second), 1);
    EXPECT_EQ(test::readFile(err2), "ringvane-paged: another paging program serves " + socketPath + "\n");

    // Delivery here shows that the second copy, on its way out, did not remove or take over the
    // socket of the first.
    EXPECT_EQ(sendPageRequest("Ann", "still here", kPageModeNow), PageOutcome::Delivered);
    ::kill(first, SIGTERM);
    EXPECT_EQ(test::waitTool(first), 0);
    std::string printed = test::readFile(out);
    EXPECT_TRUE(std::regex_match(printed, pageLine("page to Ann: still here"))) << printed;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

}  // namespace
}  // namespace rv
