#include "portshare/control_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "modem/modem_stand_in.h"
#include "paging/seqpacket_peer.h"
#include "fake_ui_bridge.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"

namespace rv {
namespace {

using namespace std::string_literals;
using test::kClosed;
using test::kNothing;
using test::message;
using test::receiveWithin;
using test::sendText;

// Short pauses for tests that look at what is done, not when.
constexpr ControlWaits kQuick{10, 6, 10};

const test::Reply kOk = message("OK");

class ControlSocketTest : public ::testing::Test {
protected:
    ControlSocketTest() { setText(state.portName, "COM2"); }

    UniqueFd connect() {
        UniqueFd s = connectLocal(path);
        EXPECT_TRUE(s.valid()) << "connect to " << path;
        return s;
    }
    // One request on a connection of its own.
    test::Reply ask(const std::string& text) {
        UniqueFd s = connect();
        EXPECT_TRUE(sendText(s.get(), text));
        return receiveWithin(s.get(), test::kPatienceMs);
    }
    bool closeRequested() const { return state.flags.test(flag::portCloseRequest); }
    bool initRequested() const { return state.flags.test(flag::modemInitRequest); }

    test::PrivateRunDir run;
    std::string path = run.socket(kControlSocketName);
    AppState state;
};

TEST_F(ControlSocketTest, CloseIsAnsweredAtTheFirstLookAfterTheRelease) {
    // Closing a serial port takes at least 600 ms, so the 500 ms look still finds the request pending
    // and the 1000 ms look finds it done.
    test::ModemStandIn modem(state, "", 600);
    ControlSocketServer server(state);
    ASSERT_EQ(server.start(), ControlStart::Serving);

    long long sent = monotonicMs();
    EXPECT_EQ(ask("CLOSE COM2"), kOk);
    long long waited = monotonicMs() - sent;
    EXPECT_EQ(modem.events(), std::vector<std::string>{"released"});
    EXPECT_FALSE(closeRequested());
    EXPECT_GE(waited, 1000);
    std::printf("CLOSE answered after %lld ms\n", waited);
}

TEST_F(ControlSocketTest, OpenAsksForTheModemAfterItsPause) {
    ControlSocketServer server(state);
    ASSERT_EQ(server.start(), ControlStart::Serving);
    UniqueFd s = connect();
    long long sent = monotonicMs();
    ASSERT_TRUE(sendText(s.get(), "OPEN COM2"));
    for (int waited = 0; !initRequested() && waited < test::kPatienceMs; waited += 5) ::usleep(5000);
    long long raised = monotonicMs() - sent;
    EXPECT_TRUE(initRequested());
    EXPECT_GE(raised, 2000);  // never before the pause is over
    EXPECT_EQ(receiveWithin(s.get(), test::kPatienceMs), kOk);
}

TEST_F(ControlSocketTest, WhatEachMessageAsksFor) {
    struct Case {
        const char* name;
        const char* port;
        std::string text;
        bool close, init;
    };
    const Case cases[] = {
        {"CLOSE and the port", "COM2", "CLOSE COM2", true, false},
        {"OPEN and the port", "COM2", "OPEN COM2", false, true},
        {"both keywords: close, then open", "COM2", "CLOSE OPEN COM2", true, true},
        {"keyword after the port, words between", "COM2", "port COM2, please CLOSE", true, false},
        {"COM12 names a configured COM1", "COM1", "CLOSE COM12", true, false},
        {"lower-case keyword", "COM2", "close COM2", false, false},
        {"another port", "COM2", "CLOSE COM3", false, false},
        {"no keyword", "COM2", "HELLO COM2", false, false},
        {"the text ends at a NUL", "COM2", "CLOSE\0COM2"s, false, false},
        {"a terminating NUL is allowed", "COM2", "OPEN COM2\0"s, false, true},
        {"4096 bytes are one message", "COM2", "CLOSE COM2" + std::string(4086, ' '), true, false},
    };
    for (const Case& c : cases) {
        state.flags.clear(flag::portCloseRequest | flag::modemInitRequest);
        setText(state.portName, c.port);
        ControlSocketServer server(state, kQuick);
        ASSERT_EQ(server.start(), ControlStart::Serving) << c.name;
        EXPECT_EQ(ask(c.text), kOk) << c.name;  // every message is answered, whatever it asked
        EXPECT_EQ(closeRequested(), c.close) << c.name;
        EXPECT_EQ(initRequested(), c.init) << c.name;
    }
}

// A second copy of the monitor asks the running one to show itself: no port name is needed, and
// the port is left alone.
TEST_F(ControlSocketTest, ShowBringsTheWindowForwardAndLeavesThePortAlone) {
    test::FakeUiBridge ui;
    state.ui = &ui;
    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);
    EXPECT_EQ(ask("SHOW"), kOk);
    EXPECT_EQ(ui.posted(), std::vector<WorkerCommand>{WorkerCommand::BringToFront});
    EXPECT_FALSE(closeRequested());
    EXPECT_FALSE(initRequested());
    server.stop();
    state.ui = nullptr;
}

TEST_F(ControlSocketTest, OverlongMessageDisconnectsThatClientOnly) {
    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);

    EXPECT_EQ(ask("CLOSE COM2" + std::string(4087, ' ')), kClosed);  // 4097 bytes
    EXPECT_FALSE(closeRequested());
    EXPECT_EQ(ask("OPEN COM2"), kOk);
    EXPECT_TRUE(initRequested());
}

TEST_F(ControlSocketTest, EmptyMessageIsNotAnswered) {
    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);

    UniqueFd s = connect();
    ASSERT_TRUE(sendText(s.get(), ""));
    ASSERT_TRUE(sendText(s.get(), "hello"));
    ::shutdown(s.get(), SHUT_WR);
    // One answer, for "hello"; then the server closes its end.
    EXPECT_EQ(receiveWithin(s.get(), test::kPatienceMs), kOk);
    EXPECT_EQ(receiveWithin(s.get(), test::kPatienceMs), kClosed);
}

// A client may write its request and close at once (a fire-and-forget CLOSE, or a fax program that
// gave up waiting): the request is carried out all the same, and so is a request queued behind one
// under way when its client leaves meanwhile. The others are served as before.
TEST_F(ControlSocketTest, ARequestWhoseClientHasGoneIsCarriedOut) {
    ControlSocketServer server(state, ControlWaits{10, 6, 300});
    ASSERT_EQ(server.start(), ControlStart::Serving);
    {
        UniqueFd fireAndForget = connect();
        ASSERT_TRUE(sendText(fireAndForget.get(), "CLOSE COM2"));
    }
    for (int waited = 0; !closeRequested() && waited < test::kPatienceMs; waited += 5) ::usleep(5000);
    EXPECT_TRUE(closeRequested());

    state.flags.clear(flag::portCloseRequest);
    {
        UniqueFd gaveUp = connect();
        ASSERT_TRUE(sendText(gaveUp.get(), "OPEN COM2"));
        ::usleep(100 * 1000);  // the OPEN is read and its pause has begun
        ASSERT_TRUE(sendText(gaveUp.get(), "CLOSE COM2"));
    }  // gone while its OPEN is under way
    EXPECT_EQ(ask("hello"), kOk);
    for (int waited = 0; !(initRequested() && closeRequested()) && waited < test::kPatienceMs; waited += 5)
        ::usleep(5000);
    EXPECT_TRUE(initRequested());
    EXPECT_TRUE(closeRequested());
}

// A client that connects and says nothing holds the others back for a few seconds at most, then is
// disconnected, so that it cannot block every other client for as long as it stays.
TEST_F(ControlSocketTest, ASilentClientIsDisconnectedAndTheNextIsServed) {
    ControlSocketServer server(state, ControlWaits{10, 6, 10, 300});
    ASSERT_EQ(server.start(), ControlStart::Serving);
    UniqueFd silent = connect();
    UniqueFd next = connect();
    ASSERT_TRUE(sendText(next.get(), "OPEN COM2"));
    EXPECT_EQ(receiveWithin(next.get(), test::kPatienceMs), kOk);
    EXPECT_TRUE(initRequested());
    EXPECT_EQ(receiveWithin(silent.get(), test::kPatienceMs), kClosed);

    // A client also has that long for each further message after an answer.
    EXPECT_EQ(receiveWithin(next.get(), test::kPatienceMs), kClosed);
}

TEST_F(ControlSocketTest, ASecondClientIsAnsweredWhileTheFirstStaysConnected) {
    ControlSocketServer server(state, ControlWaits{10, 6, 10, 2000});
    ASSERT_EQ(server.start(), ControlStart::Serving);

    UniqueFd first = connect();
    ASSERT_TRUE(sendText(first.get(), "hello"));
    EXPECT_EQ(receiveWithin(first.get(), test::kPatienceMs), kOk);

    UniqueFd second = connect();
    ASSERT_TRUE(sendText(second.get(), "CLOSE COM2"));
    EXPECT_EQ(receiveWithin(second.get(), 1000), kOk);
    EXPECT_TRUE(closeRequested());
    ASSERT_TRUE(sendText(first.get(), "hello again"));
    EXPECT_EQ(receiveWithin(first.get(), test::kPatienceMs), kOk);
}

// Eight clients that say nothing and one that sends an empty message every second hold nobody back:
// a real CLOSE is answered once the stand-in has let the device go (the second look, at 1000 ms), and
// the trickler is disconnected when its time is up, its empty messages giving it none more.
TEST_F(ControlSocketTest, SilentAndTricklingClientsDelayNoRequest) {
    test::ModemStandIn modem(state, "", 600);
    ControlSocketServer server(state);  // the real waits: 5 s for each request
    ASSERT_EQ(server.start(), ControlStart::Serving);

    std::vector<UniqueFd> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(connect());
    UniqueFd trickler = connect();
    const long long connected = monotonicMs();
    ASSERT_TRUE(sendText(trickler.get(), ""));
    ::usleep(1000 * 1000);
    ASSERT_TRUE(sendText(trickler.get(), ""));

    UniqueFd lender = connect();
    const long long asked = monotonicMs();
    ASSERT_TRUE(sendText(lender.get(), "CLOSE COM2"));
    EXPECT_EQ(receiveWithin(lender.get(), 3500), kOk);
    const long long answered = monotonicMs() - asked;
    EXPECT_GE(answered, 900);
    EXPECT_LE(answered, 1500) << "answered at the first look that found the release";
    EXPECT_EQ(modem.events(), std::vector<std::string>{"released"});

    for (int second = 0; second < 2; ++second) {
        ::usleep(1000 * 1000);
        sendText(trickler.get(), "");
    }
    EXPECT_EQ(receiveWithin(trickler.get(), 3000), kClosed);
    EXPECT_LE(monotonicMs() - connected, 5600) << "disconnected 5 s after it connected";
    for (UniqueFd& s : silent) EXPECT_EQ(receiveWithin(s.get(), 1000), kClosed);
}

TEST_F(ControlSocketTest, SocatAsAUserWouldRunIt) {
    test::ModemStandIn modem(state, "", 600);
    ControlSocketServer server(state);
    ASSERT_EQ(server.start(), ControlStart::Serving);

    // socat gives the answer only half a second after its input ends unless told to wait longer
    // (-t); the answer to CLOSE comes after about a second.
    std::string command = "printf 'CLOSE COM2' | socat -t 5 - UNIX-CONNECT:" + path + ",type=5";
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64];
    std::size_t n = std::fread(buf, 1, sizeof buf, p);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(std::string(buf, n), "OK");
    EXPECT_EQ(modem.events(), std::vector<std::string>{"released"});
}

TEST_F(ControlSocketTest, RunningCopyKeepsTheNameAndAStaleFileIsTakenOver) {
    {
        Listener stale = listenLocal(path, 1);  // left behind by a copy that died
        ASSERT_EQ(stale.result, ListenResult::Listening);
    }
    ControlSocketServer first(state, kQuick);
    ASSERT_EQ(first.start(), ControlStart::Serving);
    {
        ControlSocketServer second(state, kQuick);
        EXPECT_EQ(second.start(), ControlStart::AnotherCopyRuns);
    }  // the second copy ends without touching the first one's file
    EXPECT_EQ(ask("OPEN COM2"), kOk);
    EXPECT_TRUE(initRequested());

    first.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ControlSocketTest, StopCutsARequestShort) {
    ControlSocketServer server(state);  // a CLOSE nobody releases would take 3 s
    ASSERT_EQ(server.start(), ControlStart::Serving);
    UniqueFd s = connect();
    ASSERT_TRUE(sendText(s.get(), "CLOSE COM2"));
    for (int waited = 0; !closeRequested() && waited < test::kPatienceMs; waited += 5) ::usleep(5000);
    ASSERT_TRUE(closeRequested());

    server.stop();
    EXPECT_EQ(receiveWithin(s.get(), test::kPatienceMs), kClosed);  // unanswered: the wait was cut
}

TEST_F(ControlSocketTest, PeerOfAnotherUserIsDisconnectedUnheard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);
    // Open the way on purpose, so that only the server's own check stands between the two.
    ::chmod(run.path().c_str(), 0711);
    ::chmod(path.c_str(), 0666);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        UniqueFd s = connectLocal(path);
        if (!s.valid()) ::_exit(11);
        sendText(s.get(), "CLOSE COM2");  // may already fail: the server hangs up at once
        test::Reply r = receiveWithin(s.get(), test::kPatienceMs);
        ::_exit(r.kind == test::Reply::Kind::Closed ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 connect, 13 an answer came";
    EXPECT_FALSE(closeRequested());
    EXPECT_EQ(ask("OPEN COM2"), kOk);  // the service goes on
}

// With the fallback run folder once left open to others, another user may have planted a live
// socket at our name. It is neither taken for a running copy (the monitor would go on without a
// control socket) nor connected to: it is removed, noted in errlog.txt, and our own server serves.
TEST_F(ControlSocketTest, ASocketOfAnotherUserIsReplacedAndNoted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    Listener planted = listenLocal(path, 8);
    ASSERT_EQ(planted.result, ListenResult::Listening);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);
    EXPECT_EQ(fileOwner(path), FileOwner::Ours);
    EXPECT_EQ(ask("OPEN COM2"), kOk);
    EXPECT_TRUE(initRequested());
    const std::string errlog = test::readFile("errlog.txt");
    const std::string line = "Removed " + path + ", a socket of user 65534 in Ringvane's run folder\n";
    EXPECT_TRUE(errlog.size() > line.size() && errlog.ends_with(line) &&
                errlog.find('\n') == errlog.size() - 1)
        << errlog;
}

TEST(ControlSocketFile, IsPrivateToItsUser) {
    test::PrivateRunDir run;
    AppState state;
    ControlSocketServer server(state, kQuick);
    ASSERT_EQ(server.start(), ControlStart::Serving);
    struct stat st {};
    ASSERT_EQ(::lstat(server.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(server.socketPath(), run.socket(kControlSocketName));
}

TEST(ControlSocketFile, AnotherKindOfFileInTheWayIsLeftAlone) {
    test::PrivateRunDir run;
    test::writeFile(run.socket(kControlSocketName), "notes");
    AppState state;
    ControlSocketServer server(state, kQuick);
    EXPECT_EQ(server.start(), ControlStart::Failed);
    EXPECT_EQ(test::readFile(run.socket(kControlSocketName)), "notes");
}

}  // namespace
}  // namespace rv
