#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rv {
namespace {

TEST(TraceRequested, FollowsTheCommandLineRule) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool expected;
    } cases[] = {
        {"no arguments besides the program", {"ringvane"}, false},
        {"plain trace", {"ringvane", "trace"}, true},
        {"trace with more words in the same argument", {"ringvane", "trace me please"}, true},
        {"trace after leading blanks and tabs", {"ringvane", " \t\r\ntrace"}, true},
        {"capital TRACE is not the word", {"ringvane", "TRACE"}, false},
        {"a longer word is not the word", {"ringvane", "tracer"}, false},
        {"trace as a later word only", {"ringvane", "please trace"}, false},
        {"trace after another argument", {"ringvane", "-x", "trace"}, true},
        {"an empty argument stops the search", {"ringvane", "", "trace"}, false},
        {"a blank argument stops the search", {"ringvane", " \t", "trace"}, false},
        {"the program's own name counts", {"trace"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(traceRequested(static_cast<int>(c.args.size()), c.args.data()), c.expected) << c.name;
}

TEST(CommandLine, OptionsChooseWhatTheProgramDoes) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        CommandAction action;
        bool tracing;
        std::string unknown;
    } cases[] = {
        {"nothing: run", {"ringvane"}, CommandAction::Run, false, ""},
        {"trace: run with trace.log", {"ringvane", "trace"}, CommandAction::Run, true, ""},
        {"other words are ignored", {"ringvane", "hello"}, CommandAction::Run, false, ""},
        {"--help", {"ringvane", "--help"}, CommandAction::Help, false, ""},
        {"-h", {"ringvane", "trace", "-h"}, CommandAction::Help, true, ""},
        {"--version", {"ringvane", "--version"}, CommandAction::Version, false, ""},
        {"an unknown long option", {"ringvane", "--frobnicate"}, CommandAction::UsageError, false, "--frobnicate"},
        {"an unknown short option", {"ringvane", "-x", "trace"}, CommandAction::UsageError, true, "-x"},
        {"the first of help and an unknown option wins", {"ringvane", "--help", "-x"}, CommandAction::Help, false, ""},
        {"Qt's option with its value", {"ringvane", "-platform", "offscreen"}, CommandAction::Run, false, ""},
        {"Qt's option with two dashes and =", {"ringvane", "--style=fusion"}, CommandAction::Run, false, ""},
        {"a value that looks like an option", {"ringvane", "-style", "--help"}, CommandAction::Run, false, ""},
        {"Qt's flag", {"ringvane", "-reverse"}, CommandAction::Run, false, ""},
        {"a lone dash is a word", {"ringvane", "-"}, CommandAction::Run, false, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(line.action, c.action) << c.name;
        EXPECT_EQ(line.tracing, c.tracing) << c.name;
        EXPECT_EQ(line.unknownOption, c.unknown) << c.name;
    }
}

}  // namespace
}  // namespace rv
