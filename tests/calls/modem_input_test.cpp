// Line assembly and the caller-message parser, fed byte by byte through a LineAssembly into the
// real call handling. Each case reads what the events left behind: the ring counter, the call texts and
// flag bits, the banner's time line and log.txt.

#include "calls/modem_input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/text.h"
#include "fake_ui_bridge.h"
#include "modem/serial_port.h"
#include "platform/clock.h"
#include "test_support.h"

namespace rv {
namespace {

using namespace std::string_literals;


// The blank at the end belongs to the stamp, so a log line is this text with the message right
// behind it. It matches only while the wall clock is pinned to test::fixedMoment(), as SetUp does.
const std::string kStamp = "12/15 14:03 ";  // logTimeStamp at the pinned moment

// Fixture with two ways of use. The table tests build a fresh AppState and LineAssembly per row
// and take only the directory and the pinned clock from here; the other tests feed state_ through
// input_, with the fake UI attached.
class ModemInput : public ::testing::Test {
protected:
    void SetUp() override {
        pinWallClockForTesting(test::fixedMoment());
        state_.ui = &ui_;
    }
    // The pinned moment would outlive the test, so it is given back here rather than at the end of
    // a body: gtest also runs TearDown after an ASSERT_ has left the body early.
    void TearDown() override { pinWallClockForTesting(0); }

    void feed(std::string_view bytes) { input_.take(bytes); }
    // A log.txt that was never written reads as an empty string, which is what lets the tests
    // compare with "" after removing the file.
    std::string log() const { return test::readFile(dir_ / "log.txt"); }

    // Declared first, so it is built before the members below and destroyed after them. It also
    // makes its directory the current one: the tests remove "log.txt" and open "trace.log" by bare
    // name and read them back through dir_.
    test::TempDir dir_;
    test::FakeUiBridge ui_;
    AppState state_;
    // Bound to state_, so it must stay declared after it. It keeps a line not yet ended from one
    // feed to the next.
    LineAssembly input_{state_};
};

// Each line form, and the edge cases around it: what the line raised (rings counted, and the number,
// name or reason it put into the caller-ID block, or the block a caller-ID alert opened). A single
// field line announces nothing by itself (the block waits for the rest of the caller, or at least
// for the end of the modem thread's pass), so nothing reaches log.txt. A null number or name means
// that field was not raised.
TEST_F(ModemInput, EachLineRaisesItsEvent) {
    // Rows are filled by position and may stop early, the rest taking the defaults. "RING 1"
    // expects a ring alone, but "RING 12" a ring and the number "12": a single character behind
    // RING is a cadence, not a caller. In the hex rows the length byte decides what is data:
    // "0307..." takes seven bytes as the number and leaves the eighth out, while a length of 07
    // with three bytes behind it raises nothing.
    struct Case {
        const char* name;
        // A std::string, not a pointer, because two rows carry a zero byte in the middle, where a
        // pointer's text would end. Their literals are split behind \0 so that the digits that
        // follow are not read as part of the octal escape.
        std::string line;
        int rings;
        const char* number;
        const char* callerName;
        // 0 for no reason given, otherwise 'O' for out of area or 'P' for private, whichever
        // spelling the line used.
        char numberReason = 0;
        char nameReason = 0;
        std::string displayTime = "";
        bool alert = false;  // a caller-ID alert opened an empty block
    } cases[] = {
        {"ring", "RING\r", 1, nullptr, nullptr},
        {"date", "\nDATE = 0321\r", 0, nullptr, nullptr},
        {"time", "\nTIME = 1405\r", 0, nullptr, nullptr},
        {"number", "\nNMBR = 5550142\r", 0, "5550142", nullptr},
        {"name", "\nNAME = DOE JOHN\r", 0, nullptr, "DOE JOHN"},
        {"number without blanks", "\nNMBR=O\r", 0, "O", nullptr},
        {"calling number", "\nCALR = 5550142\r", 0, "5550142", nullptr},
        {"dialable number", "\nDDN_NMBR = 9415557218\r", 0, "9415557218", nullptr},
        {"dialable number, no blank before the equals sign", "\nDDN_NMBR= 9415557218\r", 0, "9415557218", nullptr},
        {"short dialable tag", "\nDDN=5550142\r", 0, "5550142", nullptr},
        {"French tag", "\nNBR=0140000000\r", 0, "0140000000", nullptr},
        {"French tag with blanks", "\nNBR = 0140000000\r", 0, "0140000000", nullptr},
        {"line feed alone", "\n\r", 0, nullptr, nullptr},
        {"time label", "TIME: 03-21 14:05\r", 0, nullptr, nullptr},
        {"date and time in one line", "\nDATE TIME=03/21 14:05\r", 0, nullptr, nullptr},
        {"undecoded field", "\nMESG = 060342424331\r", 0, nullptr, nullptr},
        {"start of a message", "\nCALLING MSG\r", 0, nullptr, nullptr},
        {"end of a message", "\nEND MSG\r", 0, nullptr, nullptr},
        {"number label", "CALLER NUMBER: 5550142\r", 0, "5550142", nullptr},
        {"caller's number label sets the time", "CALLER'S NUMBER: 5550142\r", 0, "5550142", nullptr, 0, 0,
         "12/15 14:03"},
        {"name label: no time stamp of its own", "CALLER NAME: DOE JOHN\r", 0, nullptr, "DOE JOHN"},
        {"called number (the line dialled) is not the caller's", "CALLED NUMBER: 123\r", 0, nullptr, nullptr},
        {"out of area", "REASON FOR NO NUMBER: OUT-OF-AREA\r", 0, nullptr, nullptr, 'O'},
        {"private", "REASON FOR NO NAME: PRIVACY\r", 0, nullptr, nullptr, 0, 'P'},
        {"no caller number, private", "REASON FOR NO CALLER NUMBER: P\r", 0, nullptr, nullptr, 'P'},
        {"no caller name, out of area", "REASON FOR NO CALLER NAME: O\r", 0, nullptr, nullptr, 0, 'O'},
        {"no number, in words", "REASON NO NMBR = Out Of Area\r", 0, nullptr, nullptr, 'O'},
        {"no name, in words, no blanks", "REASON NO NAME=Private\r", 0, nullptr, nullptr, 0, 'P'},
        {"a reason the program does not know", "REASON NO NAME = Unknown\r", 0, nullptr, nullptr},
        {"a reason with nothing behind it", "REASON FOR NO CALLER NUMBER:\r", 0, nullptr, nullptr},
        {"trailing blanks stay", "\nNMBR = 5550142  \r", 0, "5550142  ", nullptr},
        {"small letters", "\nnmbr = 5550142\r", 0, nullptr, nullptr},
        {"keyword without value", "\nNAME\r", 0, nullptr, nullptr},
        {"only blanks after the equals sign", "\nNAME =   \r", 0, nullptr, ""},
        {"zero byte ends the line", "\nNMBR = 555\0" "0142\r"s, 0, "555", nullptr},
        {"number label cuts the line", "CALLER NUMBER: 5550142 CALLER NAME: DOE\r", 0, "5550142", nullptr},
        {"label with nothing behind it", "CALLER NUMBER:\r", 0, "", nullptr},
        {"zero byte right behind a label", "CALLER NUMBER:\0" "5550142\r"s, 0, "", nullptr},
        {"8-bit bytes kept", "\nNAME = M\xFC" "LLER\r", 0, nullptr, "M\xFC" "LLER"},
        {"ring with a value", "RING = 2\r", 1, nullptr, nullptr},
        {"distinctive ring, letter", "RING A\r", 1, nullptr, nullptr},
        {"distinctive ring, digit", "RING 1\r", 1, nullptr, nullptr},
        {"ring with a number", "RING 090909\r", 1, "090909", nullptr},
        {"ring with two digits", "RING 12\r", 1, "12", nullptr},
        {"ring with an international number", "RING +4930123456\r", 1, "+4930123456", nullptr},
        {"ring with a number and more words", "RING 090909 X\r", 1, nullptr, nullptr},
        {"ring with caller", "RING;707070\r", 1, "707070", nullptr},
        {"ring with caller and number dialled", "RING;717171;7979\r", 1, "717171", nullptr},
        {"ring with an empty caller", "RING;\r", 1, nullptr, nullptr},
        {"ring with line and number", "RING: 3 DN9 8888\r", 1, "8888", nullptr},
        {"ring with a line and no number", "RING: 3 DN9\r", 1, nullptr, nullptr},
        {"ring with the number dialled", "RING/0666\r", 1, nullptr, nullptr},
        {"caller-ID alert: no ring of the call", "CID RING\r", 0, nullptr, nullptr, 0, 0, "", true},
        {"CID followed by something else", "CID RINGS\r", 0, nullptr, nullptr},
        {"distinctive ring cadence", "\nDRON=11\r", 0, nullptr, nullptr},
        {"caller from an ISDN adapter", "FM:040404 TO:123\r", 0, "040404", nullptr},
        {"caller from an ISDN adapter, with blanks", "    FM: 040404 TO: 123\r", 0, "040404", nullptr},
        {"ISDN adapter with no caller", "FM:\r", 0, nullptr, nullptr},
        {"number dialled only", "TO:123\r", 0, nullptr, nullptr},
        // GSM modems, USB 3G sticks and ISDN terminal adapters (3GPP TS 27.007).
        {"cellular ring", "+CRING: VOICE\r", 1, nullptr, nullptr},
        {"cellular ring without a blank", "+CRING:VOICE\r", 1, nullptr, nullptr},
        {"calling line number", "\n+CLIP: \"5550142\",129\r", 0, "5550142", nullptr},
        {"calling line number, international, all fields", "\n+CLIP: \"+441632960123\",145,,,,0\r", 0,
         "+441632960123", nullptr},
        {"calling line number without a blank", "\n+CLIP:\"5550142\",129\r", 0, "5550142", nullptr},
        {"the adapter's phone book name is not the caller's name",
         "\n+CLIP: \"5550142\",129,\"\",,\"DOE JOHN\",0\r", 0, "5550142", nullptr},
        {"calling line withheld", "\n+CLIP: \"\",128,,,,1\r", 0, nullptr, nullptr, 'P'},
        {"calling line not available", "\n+CLIP: \"\",128,,,,2\r", 0, nullptr, nullptr, 'O'},
        {"calling line empty, no validity", "\n+CLIP: \"\",128\r", 0, nullptr, nullptr},
        {"calling line with its quote never closed", "\n+CLIP: \"5550142\r", 0, nullptr, nullptr},
        // Message fields the modem passed on in hex: type, length, data, checksum.
        {"undecoded dialable number (Bell Canada)", "\nMESG = 03073535353031343245\r", 0, "5550142",
         nullptr},
        {"undecoded number without checksum", "\nMESG = 020735353530313432\r", 0, "5550142", nullptr},
        {"undecoded reason for no number", "\nMESG = 04014F\r", 0, nullptr, nullptr, 'O'},
        {"undecoded reason for no name", "\nMESG = 080150\r", 0, nullptr, nullptr, 0, 'P'},
        {"undecoded field whose length disagrees", "\nMESG = 0307353535\r", 0, nullptr, nullptr},
        {"undecoded number that is no number", "\nMESG = 02024142\r", 0, nullptr, nullptr},
        {"undecoded reason the program does not know", "\nMESG = 040158\r", 0, nullptr, nullptr},
        {"message field that is no hex", "\nMESG = 03XY\r", 0, nullptr, nullptr},
        // isdn4linux.
        {"caller ID label", "CallerID: 5550142\r", 0, "5550142", nullptr},
        {"the number that diverted the call is not the caller's", "Diverting number: 5550100\r", 0,
         nullptr, nullptr},
        // A number alone on its line.
        {"bare number between rings", "RING\r\n5550142\r", 1, "5550142", nullptr},
        {"bare international number between rings", "RING\r\n+4930123456\r", 1, "+4930123456", nullptr},
        {"bare number with no ring before it", "\n5550142\r", 0, nullptr, nullptr},
        {"one digit between rings is a numeric reply", "RING\r\n2\r", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one directory, so a note left by an earlier row would be taken for this
        // row's.
        std::remove("log.txt");
        // Fresh for each row, because earlier lines change what a later one means: after a ring a
        // bare "5550142" is the caller's number, without one it is nothing.
        AppState state;
        LineAssembly input(state);
        input.take(c.line);

        const CallerBlock& b = state.callerBlock;
        // The pointers are tested, not the texts: "CALLER NUMBER:" with nothing behind it expects
        // "", which is not null, and so still opens the block. A plain ring leaves the block
        // closed.
        const bool field = c.number || c.callerName || c.numberReason || c.nameReason;
        EXPECT_EQ(b.open, field || c.alert);
        EXPECT_EQ(state.ringCount, c.rings);
        // The text alone cannot tell a number that came empty from one that never came, since both
        // read as "". The hasNumber and hasName bits carry that difference.
        EXPECT_EQ(b.hasNumber, c.number != nullptr);
        EXPECT_EQ(std::string(textOf(b.number)), c.number ? c.number : "");
        EXPECT_EQ(b.hasName, c.callerName != nullptr);
        EXPECT_EQ(std::string(textOf(b.name)), c.callerName ? c.callerName : "");
        EXPECT_EQ(b.numberReason, c.numberReason);
        EXPECT_EQ(b.nameReason, c.nameReason);
        // The two flags are not mirror images. A reason for a missing name sets numberReceived,
        // just as a number or a reason for a missing number does; nameReceived is set by a name
        // alone.
        EXPECT_EQ(state.flags.test(flag::numberReceived), c.number != nullptr || c.numberReason || c.nameReason);
        EXPECT_EQ(state.flags.test(flag::nameReceived), c.callerName != nullptr);
        EXPECT_EQ(std::string(state.displayTime), c.displayTime);
        EXPECT_EQ(log(), "");
        // Every row ends in a carriage return, so nothing may be left over, not even the bytes
        // behind a zero byte: they are dropped with their line.
        EXPECT_EQ(input.pending(), "");
    }
}

// The limit counts the carriage return. "NMBR = " is 7 bytes, so 90 digits make 7 + 90 + 1 = 98
// and pass; one digit more makes 99 and the line is refused.
TEST_F(ModemInput, LinesOf99BytesAreRefusedWithANote) {
    // Ten rounds of ten digits give 100, enough for the 91 that the longer row cuts from it.
    const std::string digits = [] {
        std::string d;
        while (d.size() < 100) d += "0123456789";
        return d;
    }();
    struct Case {
        const char* name;
        std::size_t digitCount;  // "NMBR = " + digits + CR
        bool parsed;
    } cases[] = {
        {"98 bytes", 90, true},
        {"99 bytes", 91, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("log.txt");
        AppState state;
        // On a line that has sent names a number alone waits for its name, so the accepted row
        // leaves log.txt empty and the refused row leaves the note by itself.
        state.flags.set(flag::namesSeen);
        LineAssembly(state).take("NMBR = " + digits.substr(0, c.digitCount) + "\r");

        EXPECT_EQ(state.flags.test(flag::numberReceived), c.parsed);
        // A refused line is dropped whole: no shortened number may end up in the block.
        EXPECT_EQ(std::string(textOf(state.callerBlock.number)), c.parsed ? digits.substr(0, 90) : "");
        EXPECT_EQ(log(), c.parsed ? "" : kStamp + "Error - buffer to big\n");
        // The note leaves its stamp in displayTime, trailing blank included. An accepted NMBR line
        // sets no time.
        EXPECT_EQ(std::string(state.displayTime), c.parsed ? "" : kStamp);
    }
}

// A run is thrown away at the moment it reaches 1020 bytes, and counting starts again from
// nothing. With 1021 bytes the first 1020 go and the last 'x' stays, so the next line reads
// "xRING": no ring, and too short for the note. With 1019 the carriage return still ends a line,
// which is then refused for its length.
TEST_F(ModemInput, RunsOf1020BytesWithoutCarriageReturnAreDroppedSilently) {
    struct Case {
        const char* name;
        std::size_t runLength;  // bytes 'x' before "RING\r"
        int rings;
        std::string log;
    } cases[] = {
        {"1019 bytes and a carriage return form one (long) line", 1019, 0,
         kStamp + "Error - buffer to big\n"},
        {"1020 bytes are dropped, the next line is whole", 1020, 1, ""},
        {"1021 bytes: the last one opens the next line", 1021, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("log.txt");
        AppState state;
        std::string bytes(c.runLength, 'x');
        // The first row ends the run itself as a line. The others send a ring behind it, which
        // counts only if nothing of the run is left in front.
        bytes += c.runLength == 1019 ? "\r" : "RING\r";
        LineAssembly input(state);
        input.take(bytes);
        EXPECT_EQ(state.ringCount, c.rings);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(input.pending(), "");
    }
}

// Only the carriage return ends a line; a line feed is kept as a byte of the line it falls in, and
// RING is recognised with one before or behind it. Without any carriage return both "RING\n" stay
// pending, 2 x 5 = 10 bytes.
TEST_F(ModemInput, LineEndStyles) {
    struct Case {
        const char* name;
        const char* bytes;
        int rings;
        std::size_t leftOver;  // bytes of a line not yet ended afterwards
    } cases[] = {
        {"carriage return and line feed", "RING\r\nRING\r\n", 2, 1},
        {"carriage return only", "RING\rRING\r", 2, 0},
        {"line feed before carriage return", "RING\n\rRING\n\r", 2, 0},
        {"line feed only: no line ever ends", "RING\nRING\n", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        LineAssembly input(state);
        input.take(c.bytes);
        EXPECT_EQ(state.ringCount, c.rings);
        EXPECT_EQ(input.pending().size(), c.leftOver);
    }
}

// With CR LF endings every line after the first begins with a line feed, so the field parser has
// to accept a keyword behind one.
TEST_F(ModemInput, TheLineFeedAfterARingOpensTheNextLine) {
    feed("RING\r\n");
    EXPECT_EQ(input_.pending(), "\n");
    feed("NMBR = 5550142\r");
    EXPECT_STREQ(state_.callerBlock.number, "5550142");
    EXPECT_EQ(state_.ringCount, 1);
}

// trace.log is an exact copy of every byte taken, on disk after each one, whatever the stream holds:
// every byte value, zero bytes, dropped runs, lines too long, and fragments of real messages.
TEST_F(ModemInput, TraceCopiesEveryByteOfAnyStream) {
    std::FILE* trace = std::fopen("trace.log", "wb");
    ASSERT_NE(trace, nullptr);
    state_.traceFile = trace;

    std::string stream;
    // An int counter, since a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) stream += static_cast<char>(b);
    // Long enough to force a drop. Byte 13 of the run above ends a line, leaving 242 bytes
    // pending; 778 of the 'y' bring that to 1020 and are dropped with them, and the other 722
    // stand before RING in a line that is too long.
    stream += std::string(1500, 'y') + "RING\r\n";
    const std::vector<std::string> pieces = {
        "RING", "NMBR", "NAME", " = ", "=", "CALLER NUMBER:", "CALLER'S NUMBER:", "CALLER NAME:",
        "REASON FOR NO NAME: PRIVACY", "TIME:", "DATE", "\r", "\n", "\r\n", " ", "\t", "5550142",
        "\0"s, "\xFF\xFE", std::string(120, 'z'),
    };
    // A fixed seed, so that a failing stream comes back the same on the next run.
    std::mt19937 random(1234);
    // The upper bound is inclusive, so pick can also return pieces.size(), one past the last
    // piece. That draw, one in 21, stands for a single random byte below.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        std::size_t k = pick(random);
        stream += k < pieces.size() ? pieces[k] : std::string(1, static_cast<char>(anyByte(random)));
    }

    for (char c : stream) {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        input_.take(static_cast<unsigned char>(c));
        // 1019 is the most that can wait, as the 1020th byte empties the line. An ASSERT, so that
        // a breach stops at its first byte instead of failing again for each one after it.
        ASSERT_LE(input_.pending().size(), 1019u);
    }
    EXPECT_EQ(test::readFile(dir_ / "trace.log"), stream);  // read before closing: flushed per byte
    // Cleared before the file is closed, so that state_ never holds a closed FILE.
    state_.traceFile = nullptr;
    std::fclose(trace);
}

// LineAssembly::poll drains a real serial port: a pseudo-terminal whose master side plays the modem.
TEST_F(ModemInput, PollTakesWhatTheModemSent) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after grantpt and unlockpt, in this order.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied into a string at once, because ptsname returns a buffer that its next call may
    // overwrite.
    std::string slave = ptsname(master);
    {
        // portMutex is held wherever modemPort is set, polled or reset.
        std::lock_guard lock(state_.portMutex);
        state_.modemPort = SerialPort::open(slave);
    }
    ASSERT_NE(state_.modemPort, nullptr);

    const std::string sent = "RING\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\n";
    ASSERT_EQ(write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // Measured on the monotonic clock: the wall clock is pinned here, so a deadline on it would
    // never pass and a failure would hang the test.
    long long deadline = monotonicMs() + 5000;
    // The name is the last field sent, so once its flag is set the ring and the number have been
    // handled too. One poll may bring only part of the bytes, hence the loop.
    while (!state_.flags.test(flag::nameReceived) && monotonicMs() < deadline) {
        {
            std::lock_guard lock(state_.portMutex);
            input_.poll();
        }
        // Slept outside the block above, so the port is not locked during the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state_.ringCount, 1);
    EXPECT_STREQ(state_.callNumber, "5550142");
    EXPECT_STREQ(state_.callName, "DOE JOHN");
    EXPECT_EQ(input_.pending(), "\n");  // the last line feed waits as the start of the next line

    {
        std::lock_guard lock(state_.portMutex);
        state_.modemPort.reset();
        input_.poll();  // no port: returns at once
    }
    close(master);
}

}  // namespace
}  // namespace rv
