#include "script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modem/serial_port.h"
#include "test_support.h"

namespace rv::sim {
namespace {

using namespace std::chrono_literals;

using Steps = std::vector<ScriptStep>;

TEST(ModemSimScript, StepsOfEachDirective) {
    struct Case {
        const char* what;
        std::string script;
        Steps steps;
    } cases[] = {
        {"text lines end in CR LF", "NMBR = 5550142\nNAME = DOE JOHN\n",
         {{0, "NMBR = 5550142\r\n"}, {0, "NAME = DOE JOHN\r\n"}}},
        {"an empty line is CR LF alone", "\nRING\n", {{0, "\r\n"}, {0, "RING\r\n"}}},
        {"comments are skipped", "# a caller\nRING\n", {{0, "RING\r\n"}}},
        {"pauses add up before the next step", "@pause 300\n@pause 200\nRING\n", {{500, "RING\r\n"}}},
        {"ring cadence", "@ring 3 6000\n", {{0, "RING\r\n"}, {6000, "RING\r\n"}, {6000, "RING\r\n"}}},
        {"a closing pause is kept", "RING\n@pause 100\n", {{0, "RING\r\n"}, {100, ""}}},
        {"raw text has no line end", "@raw AT\\r\n", {{0, "AT\r"}}},
        {"escapes give any byte", "@raw \\x00\\xcf\\t\\\\\\q\\x4\n", {{0, std::string("\0\xCF\t\\\\q\\x4", 9)}}},
        {"CR LF files", "RING\r\n@pause 5\r\nNMBR=O\r\n", {{0, "RING\r\n"}, {5, "NMBR=O\r\n"}}},
        {"no final newline", "RING", {{0, "RING\r\n"}}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto steps = parseScript(c.script, &error);
        ASSERT_TRUE(steps.has_value()) << c.what << ": " << error;
        EXPECT_EQ(*steps, c.steps) << c.what;
    }
}

TEST(ModemSimScript, BadDirectivesNameTheirLine) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"RING\n@pause\n", "line 2: @pause needs one number of milliseconds"},
        {"@pause -5\n", "line 1: @pause needs one number of milliseconds"},
        {"@pause 10ms\n", "line 1: @pause needs one number of milliseconds"},
        {"@ring 2\n", "line 1: @ring needs a count and a gap in milliseconds"},
        {"@ring 2 100 7\n", "line 1: @ring needs a count and a gap in milliseconds"},
        {"# ok\n\n@beep\n", "line 3: unknown directive"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseScript(c.script, &error).has_value()) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

TEST(ModemSimScript, EncodedBytesDecodeToThemselves) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(decodeEscapes(encodeEscapes(all)), all);
    EXPECT_EQ(encodeEscapes("AT\r\n\\\x01\xff"), "AT\\r\\n\\\\\\x01\\xFF");
}

using test::eventually;

std::string readPort(SerialPort& port, int ms) {
    char buf[200];
    return std::string(buf, port.readTimed(buf, ms).count);
}

TEST(ModemSimProgram, AnswersByItsProfileTakesCommandsAndRecords) {
    test::TempDir dir;
    const std::string command = std::string(RINGVANE_BINARY_DIR) +
                                "/ringvane-modemsim --link modem --accepts s42 --record rec.txt 2>/dev/null";
    std::FILE* input = ::popen(command.c_str(), "w");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(eventually([&] { return std::filesystem::is_symlink(dir / "modem"); }));
    SerialPortPtr port = SerialPort::open("./modem");
    ASSERT_NE(port, nullptr);

    port->write("AT S42.2=1\r");
    EXPECT_EQ(readPort(*port, 500), "\r\nOK\r\n");
    port->write("AT #CID=1\r");
    EXPECT_EQ(readPort(*port, 500), "\r\nERROR\r\n");

    std::fputs("send NMBR = 5550142\\r\\n\n", input);
    std::fflush(input);
    EXPECT_EQ(readPort(*port, 500), "NMBR = 5550142\r\n");

    std::fputs("vanish\n", input);
    std::fflush(input);
    EXPECT_TRUE(eventually([&] { return port->lost(); }));
    port.reset();
    EXPECT_FALSE(std::filesystem::exists(dir / "modem"));

    std::fputs("return\nquit\n", input);
    EXPECT_EQ(::pclose(input), 0);

    // One line per read; the time stamps vary, the bytes do not.
    std::string record = test::readFile(dir / "rec.txt");
    std::string bytes;
    for (std::size_t at = 0; at < record.size();) {
        std::size_t end = record.find('\n', at);
        std::size_t space = record.find(' ', at);
        ASSERT_LT(space, end);
        bytes += record.substr(space + 1, end - space - 1) + "|";
        at = end + 1;
    }
    EXPECT_EQ(bytes, "AT S42.2=1\\r|AT #CID=1\\r|");
}

}  // namespace
}  // namespace rv::sim
