/*
 * Checks how the command line is read, from the search for the trace word to the text of a usage
 * error. Most tests walk a table of argument lists, pass each to the parser as a count and an
 * array, and compare the result with the row. The window program and the service share one parser,
 * and a separate table covers the options on which they differ.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rv {
namespace {

// An argument counts when its first word, after blanks, is exactly "trace": "trace me please"
// does, "tracer" and "please trace" do not. Arguments that do not match are passed over, so "-x"
// before "trace" changes nothing, but an empty or blank one ends the search. The search starts at
// the program's own name.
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
    // The vectors carry no null pointer after the last argument, unlike the argv of main(), so the
    // parser has to stop at the count. The row's name is printed on a mismatch, and the remaining
    // rows still run.
    for (const Case& c : cases)
        EXPECT_EQ(traceRequested(static_cast<int>(c.args.size()), c.args.data()), c.expected) << c.name;
}

// The action and the tracing flag are settled independently: "-x trace" is a usage error and still
// asks for tracing. An option that takes a value swallows the next argument whatever it looks
// like, so "-style --help" runs the program and "--folder --help" names a folder called "--help".
TEST(CommandLine, OptionsChooseWhatTheProgramDoes) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        CommandAction action;
        bool tracing;
        std::string unknown;
        std::string folder = "";  // the working folder; empty: the current one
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
        {"--folder without its folder", {"ringvane", "--folder"}, CommandAction::UsageError, false, "--folder"},
        {"--folder= with nothing after it", {"ringvane", "--folder="}, CommandAction::UsageError, false, "--folder"},
        {"--folder and the next argument", {"ringvane", "--folder", "/var/lib/ringvane"}, CommandAction::Run, false, "",
         "/var/lib/ringvane"},
        {"--folder=", {"ringvane", "--folder=demo/here"}, CommandAction::Run, false, "", "demo/here"},
        {"a folder that looks like an option", {"ringvane", "--folder", "--help"}, CommandAction::Run, false, "", "--help"},
        {"the last folder wins", {"ringvane", "--folder", "a", "--folder=b"}, CommandAction::Run, false, "", "b"},
        {"a folder beside Qt's options and trace", {"ringvane", "-style", "fusion", "--folder", "x", "trace"},
         CommandAction::Run, true, "", "x"},
    };
    // All four fields are compared in every row, so an option that disturbs a field it has no
    // business with is caught too.
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(line.action, c.action) << c.name;
        EXPECT_EQ(line.tracing, c.tracing) << c.name;
        // The field holds the option alone, also when its value is what is lacking: "--folder=" is
        // reported as "--folder", without the equals sign.
        EXPECT_EQ(line.unknownOption, c.unknown) << c.name;
        EXPECT_EQ(line.folder, c.folder) << c.name;
    }
}

// The same words give different answers here: "-platform offscreen" runs the window program but is
// a usage error for the service. The option is reported, not its value, and with the dashes as
// typed, as "--reverse" shows.
TEST(CommandLine, TheServiceTakesNoQtOption) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        CommandAction action;
        std::string unknown;
    } cases[] = {
        {"its own options", {"ringvaned", "trace", "--folder", "/var/lib/ringvane"}, CommandAction::Run, ""},
        {"Qt's option with its value", {"ringvaned", "-platform", "offscreen"}, CommandAction::UsageError, "-platform"},
        {"Qt's flag", {"ringvaned", "--reverse"}, CommandAction::UsageError, "--reverse"},
        {"--version", {"ringvaned", "--version"}, CommandAction::Version, ""},
    };
    for (const Case& c : cases) {
        // The third argument selects the service's options. The other tests leave it out and so
        // get the set that accepts Qt's.
        const CommandLine line =
            parseCommandLine(static_cast<int>(c.args.size()), c.args.data(), CommandSet::Service);
        EXPECT_EQ(line.action, c.action) << c.name;
        EXPECT_EQ(line.unknownOption, c.unknown) << c.name;
    }
}

// Both mistakes arrive as the same action with the option in the same field, yet the text must
// tell an option nobody knows from a known one that lacks its value.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    const char* unknown[] = {"ringvane", "--frobnicate"};
    const char* bare[] = {"ringvane", "--folder"};
    // The count 2 is the program's name and one option; it has to follow the arrays above if they
    // grow.
    EXPECT_EQ(usageErrorText(parseCommandLine(2, unknown)), "unknown option '--frobnicate'");
    EXPECT_EQ(usageErrorText(parseCommandLine(2, bare)), "option '--folder' needs a folder");
}

}  // namespace
}  // namespace rv
