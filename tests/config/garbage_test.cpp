// Configuration files holding anything at all: every one is read to its end without a crash, a hang
// or a read past a buffer, with the result, the settings and the error lines the rules give.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "config/config_files.h"
#include "config/state_changes.h"
#include "state/app_state.h"
#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

constexpr std::size_t kMiB = 1u << 20;

// The time at the front is the pinned one, and the file name is fixed, so this fits reads of
// SETUP.INI under that clock.
std::string errLine(int line, const std::string& token,
                    const std::string& why = "expected a key or a [name]") {
    return "12-15-95 14:03  File: 'SETUP.INI'  Syntax error (" + token + ") in line - " +
           std::to_string(line) + ": " + why + "\n";
}

// The seed is fixed and mt19937's sequence is set by the C++ standard, so each run reads the same
// bytes and a failure can be repeated.
std::string randomBytes(std::size_t n) {
    std::mt19937 gen(1995);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// The search goes on one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct GarbageCase {
    const char* name;
    std::string bytes;
    // 1 where the file holds a syntax error, 0 where it holds none; texts cut to their field are
    // no error.
    int result;
    std::optional<std::string> changes;  // nullopt: not foreseeable byte by byte
    std::optional<std::string> errlog;
};

TEST(Garbage, AnyBytesReadToAnEnd) {
    pinWallClockForTesting(test::fixedMoment());
    // The row with a zero byte passes its length, 27, because a string built from the bare literal
    // would end at that byte. Long input shows the limits: a token is cut to 99 characters in the
    // log, PageWho to 49 in the record. A megabyte of equals signs gives one error line, since the
    // rest of a line is passed over after its first error.
    const GarbageCase cases[] = {
        {"zero bytes only", std::string(3, '\0'), 1, "", errLine(1, "")},
        {"zero byte inside a quoted value", std::string("Port = \"CO\0M1\"\nBaud = 1200\n", 27), 1,
         "Port=\"CO\"\nBaud=1200\n", errLine(1, "")},
        {"one-megabyte word", std::string(kMiB, 'A') + "\nBaud = 1200\n", 1, "Baud=1200\n",
         errLine(1, std::string(99, 'A'))},
        {"one-megabyte quoted value", "PageWho = \"" + std::string(kMiB, 'w') + "\"\n", 0,
         "PageWho=\"" + std::string(49, 'w') + "\"\n", ""},
        {"one megabyte of line ends", std::string(kMiB, '\n') + "Baud = 7\n", 0, "Baud=7\n", ""},
        {"one megabyte of equals signs", std::string(kMiB, '=') + "\nBaud = 7\n", 1, "Baud=7\n", errLine(1, "=")},
        {"quote never closed", "Port = \"COM1\nBaud = 1200\n", 1, "Baud=1200\n",
         errLine(1, "\"COM1", "the closing quote is missing on this line; expected Port = a text in quotes")},
        {"only an opening bracket", "[", 1, "", errLine(1, "[", "the name's ']' is missing on this line")},
        {"section never closed", "[Smith\nPhoneNumber = \"1\"\n", 1, "",
         errLine(1, "[Smith", "the name's ']' is missing on this line")},
        {"a name holding ']', found by the fuzzer", "[S]ith]x[S]\n[S]\n", 0,
         "entry=[S]\nentry=[ith]xS]\nentry=[S]\n", ""},
        {"8-bit bytes are kept", "[\xff\xfe Caf\xe9]\nPhoneNumber = \"\x80\"\n", 0,
         "entry=[\xff\xfe Caf\xe9] phone=\"\x80\"\n", ""},
        {"random binary", randomBytes(64 * 1024), 1, std::nullopt, std::nullopt},
    };
    for (const GarbageCase& c : cases) {
        test::TempDir dir;
        test::writeFile(dir / "SETUP.INI", c.bytes);
        AppState state;
        EXPECT_EQ(readConfigFile(state, "SETUP.INI"), c.result) << c.name;
        // Taken before the writers below run, so it holds what the read alone logged.
        std::string errlog = test::readFile(dir / "errlog.txt");
        if (c.changes) {
            EXPECT_EQ(test::changesOf(state), *c.changes) << c.name;
        }
        if (c.errlog) {
            EXPECT_EQ(errlog, *c.errlog) << c.name;
        } else {
            // Which errors random bytes give is not spelled out, but a result of 1 has to come
            // with at least one logged syntax error.
            EXPECT_GT(occurrences(errlog, "  File: 'SETUP.INI'  Syntax error ("), 0u) << c.name;
        }
        // Whatever was read, the lists stay within their bounds and the state writes out.
        EXPECT_LE(state.ringWaveCount, kMaxRingWaves) << c.name;
        for (const DaySchedule& d : state.schedule) EXPECT_LE(d.count, kMaxDayEntries) << c.name;
        // Only the return value is checked here; what was written is not read back.
        EXPECT_EQ(writeSetupFile(state, "out.ini"), 0) << c.name;
        EXPECT_EQ(writeNameFile(state, "out-names.ini"), 0) << c.name;
    }
    pinWallClockForTesting(0);
}

}  // namespace
}  // namespace rv
