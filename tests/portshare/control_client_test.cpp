// The control socket's client against real servers: the monitor's own, a recording stand-in that
// answers, hangs up or keeps silent, and nobody at all.

#include "portshare/control_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_ui_bridge.h"
#include "paging/seqpacket_peer.h"
#include "platform/clock.h"
#include "portshare/control_socket.h"
#include "state/app_state.h"

namespace rv {

void PrintTo(ControlAnswer answer, std::ostream* os) {
    switch (answer) {
    case ControlAnswer::Ok: *os << "Ok"; return;
    case ControlAnswer::NoServer: *os << "NoServer"; return;
    case ControlAnswer::ForeignServer: *os << "ForeignServer"; return;
    case ControlAnswer::NoReply: *os << "NoReply"; return;
    }
}

namespace {

using namespace std::chrono_literals;
using test::RecordingServer;
using Answer = RecordingServer::Answer;

// Every keyword of the protocol makes a request that the server reads as that keyword's action.
TEST(ControlRequest, EachKeywordMakesTheRequestTheServerReadsAsItsAction) {
    for (const ControlKeyword& k : kControlKeywords) {
        const std::string request = controlRequest(k.action, "COM2");
        EXPECT_EQ(request, k.needsPort ? std::string(k.word) + " COM2" : std::string(k.word)) << k.word;
        EXPECT_EQ(parseControlMessage(request, "COM2"), k.action) << k.word;
    }
    EXPECT_EQ(controlRequest(control_action::close | control_action::open, "COM2"), "")
        << "one action per request";
}

TEST(ControlClient, TellsEachWayAServerCanAnswer) {
    struct Case {
        const char* name;
        std::optional<Answer> server;  // none: no socket file at all
        std::string message;
        ControlAnswer answer;
        std::vector<std::string> heard;  // what the server received
    };
    const std::string longest(kControlMessageMax, 'x');
    const Case cases[] = {
        {"an answer", Answer::Ok, "CLOSE COM2", ControlAnswer::Ok, {"CLOSE COM2"}},
        {"the longest message", Answer::Ok, longest, ControlAnswer::Ok, {longest}},
        {"a hang-up", Answer::Hangup, "CLOSE COM2", ControlAnswer::NoReply, {"CLOSE COM2"}},
        {"silence", Answer::Silent, "CLOSE COM2", ControlAnswer::NoReply, {"CLOSE COM2"}},
        {"no server", std::nullopt, "CLOSE COM2", ControlAnswer::NoServer, {}},
        {"an empty message is not sent", Answer::Ok, "", ControlAnswer::NoReply, {}},
        {"an overlong message is not sent", Answer::Ok, longest + "x", ControlAnswer::NoReply, {}},
    };
    for (const Case& c : cases) {
        test::PrivateRunDir run;
        const std::string path = run.socket(kControlSocketName);
        std::optional<RecordingServer> server;
        if (c.server) server.emplace(path, *c.server);
        EXPECT_EQ(askControlServer(path, c.message, {.totalMs = 500}), c.answer) << c.name;
        if (!server) continue;
        server->drain(path);
        EXPECT_EQ(server->messages(), c.heard) << c.name;
    }
}

// A socket file whose server has gone is told at once, unless the caller waits for a server.
TEST(ControlClient, ASocketNobodyServesIsNoServerAtOnce) {
    test::PrivateRunDir run;
    const std::string path = run.socket(kControlSocketName);
    {
        Listener gone = listenLocal(path, 1);
        ASSERT_EQ(gone.result, ListenResult::Listening);
    }
    const long long start = monotonicMs();
    EXPECT_EQ(askControlServer(path, "SHOW", {.totalMs = 5000}), ControlAnswer::NoServer);
    EXPECT_LT(monotonicMs() - start, 1000);

    EXPECT_EQ(askControlServer(path, "SHOW", {.totalMs = 300, .awaitServer = true}),
              ControlAnswer::NoServer);
    EXPECT_GE(monotonicMs() - start, 200) << "waited for a server";
}

// A copy of the monitor that is still starting up is waited for, and its own server carries the
// request out.
TEST(ControlClient, WaitsForAServerThatIsStartingUp) {
    test::PrivateRunDir run;
    AppState state;
    test::FakeUiBridge ui;
    state.ui = &ui;
    ControlSocketServer server(state, ControlWaits{10, 6, 10});
    std::jthread late([&] {
        std::this_thread::sleep_for(300ms);
        server.start();
    });
    const std::string path = run.socket(kControlSocketName);
    const std::string request = controlRequest(control_action::show, {});
    EXPECT_EQ(askControlServer(path, request, {.totalMs = test::kPatienceMs, .awaitServer = true}),
              ControlAnswer::Ok);
    EXPECT_EQ(ui.posted(), std::vector<WorkerCommand>{WorkerCommand::BringToFront});
    late.join();
    server.stop();
    state.ui = nullptr;
}

// A server of another user at our name hears nothing from us.
TEST(ControlClient, AServerOfAnotherUserIsToldNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
    test::TempDir folder(false);
    ::chmod(folder.path().c_str(), 0777);
    const std::string path = (folder.path() / kControlSocketName).string();

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        Listener l = listenLocal(path, 1);
        if (l.result != ListenResult::Listening) ::_exit(11);
        pollfd p{l.socket.get(), POLLIN, 0};
        if (::poll(&p, 1, test::kPatienceMs) <= 0) ::_exit(12);
        UniqueFd client = acceptLocal(l.socket.get());
        const test::Reply r = test::receiveWithin(client.get(), test::kPatienceMs);
        ::_exit(r.kind == test::Reply::Kind::Closed ? 0 : 13);
    }
    ASSERT_TRUE(test::eventually([&] { return fileOwner(path) == FileOwner::Foreign; }));
    // Waiting for a server covers the moment between the file's binding and the listen.
    EXPECT_EQ(askControlServer(path, "CLOSE COM2", {.totalMs = 2000, .awaitServer = true}),
              ControlAnswer::ForeignServer);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 listen, 12 no connection, 13 a message came";
}

}  // namespace
}  // namespace rv
