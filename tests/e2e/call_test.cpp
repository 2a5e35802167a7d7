// Calls through the whole program: build/ringvane offscreen, the simulated modem placing the call,
// the sound sink and a recording paging server. A caller's line is in log.txt as soon as the caller
// is announced; the call ends 30 s after its last ring, and its page waits for the first scheduler
// check in a new minute, so the paging tests take a minute or two; CTest runs them side by side.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "paging/seqpacket_peer.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::waitUntil;

// The end-of-call timer runs 30 s after the last ring; this is that and room to spare.
constexpr auto kCallEnd = 60s;

const std::string kSetup =
    "Port\t\t\t= \"./modem\"\n"
    "LockDir\t\t= \".\"\n"
    "ModemInitString\t= \"AT\"\n"
    "Pager\t\t\t= Enabled\n"
    "PagerSchAtOverride\t= Enabled\n"
    "PagerLogging\t\t= Enabled\n"
    "PageWho\t\t= \"555-0199\"\n"
    "RingWav\t\t= \"ring.wav\"\n";

// No paging here, so nothing but the call's line reaches log.txt.
const std::string kBlockingSetup =
    "Port\t\t\t= \"./modem\"\n"
    "LockDir\t\t= \".\"\n"
    "ModemInitString\t= \"AT\"\n"
    "Pager\t\t\t= Disabled\n";

const std::string kNames =
    "[Doe, John]\n"
    "PhoneNumber\t\t= \"555014?\"\n"
    "WaveFile\t\t= \"john.wav\"\n"
    "\n"
    "[Sales line]\n"
    "PhoneNumber\t\t= \"800???????\"\n"
    "BlockCall\t\t= Enabled\n";

// A page request as it travels, written out from its published layout: 16-bit 2 at offset 4, the
// tag "CID" at 12, the text's length at 44, the mode at 47, the pager id at 56, the text at 88 and
// its terminating zero; every other byte zero.
std::string pageRecord(std::string_view pagerId, std::string_view text, unsigned char mode) {
    std::string r(89 + text.size(), '\0');
    r[4] = 2;
    r.replace(12, 3, "CID");
    r[44] = static_cast<char>(text.size() & 0xFF);
    r[45] = static_cast<char>(text.size() >> 8);
    r[47] = static_cast<char>(mode);
    r.replace(56, pagerId.size(), pagerId);
    r.replace(88, text.size(), text);
    return r;
}

// John Doe found both by his number and by his name, with a program to run: a modem that sends the
// name first must not make the monitor announce him twice (two program runs, two sets of columns on
// one line).
const std::string kNamesWithProgram =
    "[Doe, John]\n"
    "PhoneNumber\t\t= \"555014?\"\n"
    "MatchName\t\t= \"DOE JOHN\"\n"
    "WaveFile\t\t= \"john.wav\"\n"
    "PrgRun\t\t\t= \"echo run >> runs.txt\"\n";

// A listed caller, from the modem's ring to the page: one row a way the modem can send him.
struct PagedCall {
    const char* name;
    const std::string* names;  // NAME.INI
    const char* transcript;    // the call, a file of tests/fixtures/e2e
    const char* runs;          // what the caller's program leaves in runs.txt (none: no program)
};

const PagedCall kPagedCalls[] = {
    {"NumberThenName", &kNames, "listed_call.txt", nullptr},
    {"NameFirst", &kNamesWithProgram, "name_first_call.txt", "run\n"},
};

void PrintTo(const PagedCall& row, std::ostream* os) { *os << row.name; }

class PagedCaller : public ::testing::TestWithParam<PagedCall> {};

TEST_P(PagedCaller, IsLoggedOnceAnnouncedWithItsOwnSoundAndPagedOnceAtTheNextMinute) {
    const PagedCall& row = GetParam();
    ProgramSite site;
    site.write("SETUP.INI", kSetup);
    site.write("NAME.INI", *row.names);
    const std::vector<int16_t> ring = samples(5512, 1), john = samples(5512, 2);  // a quarter second each
    ASSERT_TRUE(writeWave(site.work() / "wav/ring.wav", ring));
    ASSERT_TRUE(writeWave(site.work() / "wav/john.wav", john));
    test::RecordingServer pager(site.socket("PAGED").string());

    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();
    EXPECT_EQ(readFile(site.sink()), asBytes(ring)) << "the first ring wave plays once, before the modem is set up";

    const fs::path log = site.work() / "log.txt";
    const std::time_t called = std::time(nullptr);
    ASSERT_TRUE(modem.play(row.transcript));
    ASSERT_TRUE(waitUntil(kPatience, [&] { return !readFile(log).empty(); })) << monitor.output();
    const std::vector<std::string> callStamps = stampsBetween(kLogStamp, called, std::time(nullptr));
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).ends_with("\n"); })) << readFile(log);
    const std::time_t logged = std::time(nullptr);

    // The call ends 30 s after its last ring; the summary goes out at the first scheduler check in a
    // minute after that. By then the call has done all it will ever do.
    ASSERT_TRUE(waitUntil(kCallEnd + 70s, [&] { return !pager.messages().empty(); })) << readFile(log);
    const std::time_t paged = std::time(nullptr);
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).find("Paging") != std::string::npos; }));
    const std::string logText = readFile(log);
    // The note follows the paging program's reply, so it is no older than the page's arrival.
    const std::vector<std::string> pageStamps = stampsBetween(kLogStamp, paged - 1, std::time(nullptr));

    const std::string callStamp = stampOf(logText, callStamps);
    const std::string callLine = callStamp + "Doe, John          5550142    DOE JOHN\n";
    const std::string summary = "'" + callStamp + " Doe, John 5550142 DOE JOHN'";
    const std::string pageStamp = stampOf(std::string_view(logText).substr(std::min(callLine.size(), logText.size())),
                                          pageStamps);
    EXPECT_EQ(logText, callLine + pageStamp + "Paging 555-0199 with " + summary + "\n");
    EXPECT_EQ(pager.messages(), std::vector<std::string>{pageRecord("555-0199", summary, 3)})
        << "one page, sent at once (the override), " << paged - logged << " s after the caller's line";
    EXPECT_EQ(readFile(site.sink()), asBytes(john)) << "the caller's own sound, not the ring wave";
    EXPECT_EQ(readable(modem.received()), readable(kInitBytes)) << "nothing sent to the modem for the call";
    if (row.runs) {
        EXPECT_EQ(readFile(site.work() / "runs.txt"), row.runs) << "the caller's program ran once";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, PagedCaller, ::testing::ValuesIn(kPagedCalls),
                         [](const ::testing::TestParamInfo<PagedCall>& info) {
                             return std::string(info.param.name);
                         });

TEST(BlockedCaller, IsHungUpAndItsLineEndsAsBlocked) {
    ProgramSite site;
    site.write("SETUP.INI", kBlockingSetup);
    site.write("NAME.INI", kNames);
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();

    const fs::path log = site.work() / "log.txt";
    const std::time_t called = std::time(nullptr);
    ASSERT_TRUE(modem.play("blocked_call.txt"));
    ASSERT_TRUE(modem.waitForReceived("AT H0\r")) << readable(modem.received());
    ASSERT_TRUE(waitUntil(kPatience, [&] { return readFile(log).ends_with("\n"); })) << readFile(log);
    const std::vector<std::string> stamps = stampsBetween(kLogStamp, called, std::time(nullptr));

    // Off hook, then on hook: the line is dropped, and nothing else is said to the modem.
    EXPECT_EQ(readable(modem.received()), readable(std::string(kInitBytes) + "AT H1\rAT H0\r"));
    // Labelled lines, number and name: one caller, one time stamp, one line.
    const std::string logText = readFile(log);
    EXPECT_EQ(logText, stampOf(logText, stamps) + "Sales line         8005550123 SALES(Call Blocked)\n");
}

}  // namespace
}  // namespace rv::e2e
