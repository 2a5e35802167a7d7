// ringvane-lend end to end: the real program against a control socket served in this process, with
// a stand-in for the modem thread that holds a device file and lets go of it on request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "portshare/control_socket.h"
#include "modem/modem_stand_in.h"
#include "paging/seqpacket_peer.h"
#include "paging/tool_runner.h"

namespace rv {
namespace {

class LendTool : public ::testing::Test {
protected:
    LendTool() {
        test::writeFile(device, "");
        setText(state.portName, device);  // a name holding '/' is the device path itself
    }

    int lend(const std::vector<std::string>& command) {
        std::vector<std::string> args{device, "--"};
        args.insert(args.end(), command.begin(), command.end());
        pid_t pid = test::startTool("ringvane-lend", args, out, err);
        return pid > 0 ? test::waitTool(pid) : -1;
    }

    test::PrivateRunDir run;  // also the working directory
    std::string device = (run.path() / "modem").string();
    std::string out = (run.path() / "out.txt").string();
    std::string err = (run.path() / "err.txt").string();
    AppState state;
};

TEST_F(LendTool, BorrowsRunsAndGivesBackWhateverTheCommandDoes) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        int status;
        std::string ran;     // what the command left in ran.txt
        std::string stderrText;
    };
    // The command checks for itself that nobody holds the device while it runs.
    const std::string check = "flock -n '" + std::string("modem") + "' true && echo free > ran.txt; ";
    const Case cases[] = {
        {"exit status passes through", {"sh", "-c", check + "exit 7"}, 7, "free\n", ""},
        {"a signal that ends the command", {"sh", "-c", check + "kill -TERM $$"}, 128 + 15, "free\n", ""},
        {"a command that cannot start", {"/nonexistent/fax"}, 127, "",
         "ringvane-lend: cannot run /nonexistent/fax: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("ran.txt");
        test::ModemStandIn modem(state, device, 50);
        ControlSocketServer server(state, ControlWaits{50, 6, 100});
        ASSERT_EQ(server.start(), ControlStart::Serving) << c.name;

        EXPECT_EQ(lend(c.command), c.status) << c.name;
        EXPECT_EQ(test::readFile("ran.txt"), c.ran) << c.name;
        EXPECT_EQ(test::readFile(err), c.stderrText) << c.name;
        // OPEN was answered before lend ended; the modem thread then takes the port back.
        ASSERT_TRUE(modem.waitForEvents(2)) << c.name;
        EXPECT_EQ(modem.events(), (std::vector<std::string>{"released", "retaken"})) << c.name;
    }
}

TEST_F(LendTool, WithoutAMonitorTheCommandStillRuns) {
    EXPECT_EQ(lend({"sh", "-c", "echo ran > ran.txt; exit 3"}), 3);
    EXPECT_EQ(test::readFile("ran.txt"), "ran\n");
    EXPECT_EQ(test::readFile(err), "ringvane-lend: no monitor answers at " + run.socket(kControlSocketName) +
                                       "; running the command without it\n");
}

TEST_F(LendTool, WrongUsageRunsNothing) {
    pid_t pid = test::startTool("ringvane-lend", {device, "sh", "-c", "echo ran > ran.txt"}, out, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test::waitTool(pid), 2);
    EXPECT_FALSE(std::filesystem::exists("ran.txt"));
    EXPECT_EQ(test::readFile(err).rfind("usage: ringvane-lend PORT -- COMMAND", 0), 0u);
}

}  // namespace
}  // namespace rv
