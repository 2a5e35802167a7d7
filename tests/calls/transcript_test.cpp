// What real modems send, call by call, through the real line assembly and call handling: the whole
// log.txt, the banner, the summary queued for paging, the sound played last and the commands posted
// to the main window (one repaint per caller announced, with the picture of a listed caller after it,
// both before the caller's sound). The transcripts are built from public descriptions of the forms:
// modem manuals (Rockwell-type AT#CID, ZyXEL, Telenetics), mgetty's caller-ID parser and ring tests,
// NCID's modem test data, and the standards of the networks (3GPP TS 27.007, BT SIN 227, Bellcore
// GR-30); the source column says which.
//
// Every row starts right after an earlier call ended (a caller named EARLIER CALLER), so a row whose
// call showed that call's number or name would fail; that call has taught the line that it sends
// names, so a number waits for its name. A transcript is a list of stretches of modem output; after
// each, the modem falls silent until the caller-ID block being gathered is due, and between two
// stretches and after the last more than 30 s pass: the end-of-call timer fires if it runs. The wall
// clock is pinned, so every time stamp reads 12/15 14:03. Waves named here do not exist; which one
// was chosen shows in lastWave.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "calls/call_handling.h"
#include "calls/caller_block.h"
#include "calls/modem_input.h"
#include "fake_ui_bridge.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "state/directory.h"
#include "state/text.h"
#include "test_support.h"

namespace rv {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string kTime = "12/15 14:03";
const std::string kStamp = kTime + " ";

constexpr WorkerCommand kRepaint = WorkerCommand::CallerUpdate;
constexpr WorkerCommand kPicture = WorkerCommand::ShowCallerPicture;

// What a call left behind.
struct Outcome {
    std::string log;
    std::string displayName;
    std::string displayInfo;
    std::string summary;  // the whole pending page text
    std::string wave;     // the sound played last
    std::vector<WorkerCommand> posts;
};

// Listed: "Doe, John" has number 5550142, MatchName DOE JOHN and the waves john1.wav and john2.wav.
const Outcome kJohnWithName = {
    kTime + " Doe, John" + blanks(10) + "5550142" + blanks(4) + "DOE JOHN\n",
    "Doe, John", "DOE JOHN",
    "'" + kTime + "  Doe, John 5550142 DOE JOHN'",
    "john1.wav", {kRepaint, kPicture},
};

const Outcome kJohnNumberOnly = {
    kTime + " Doe, John" + blanks(10) + "5550142" + blanks(4) + "\n",
    "Doe, John", "5550142",
    "'" + kTime + "  Doe, John 5550142 5550142'",
    "john1.wav", {kRepaint, kPicture},
};

// Unlisted callers get the next ring wave: ring1.wav went to the earlier call.
const Outcome kRoeNumberOnly = {
    kTime + blanks(20) + "5550199" + blanks(4) + "\n",
    "5550199", "5550199",
    "'" + kTime + "  5550199'",
    "ring2.wav", {kRepaint},
};

const Outcome kNoId = {
    kTime + " NO ID SENT" + blanks(9) + "NO ID SENT" + blanks(1) + "\n",
    "NO ID SENT", "NO ID SENT",
    "'" + kTime + "  NO ID SENT'",
    "noid.wav", {kRepaint, kPicture},
};

// An unlisted caller whose number is `number`, or none; `name` received, or none.
Outcome unlisted(const std::string& number, const std::string& name, const std::string& column) {
    std::string summary = "'" + kTime + "  " + (number.empty() ? name : number);
    if (!number.empty() && !name.empty()) summary += " " + name;
    return {kTime + blanks(20) + column + name + "\n",
            number.empty() ? name : number,
            name.empty() ? number : name,
            summary + "'",
            "ring2.wav",
            {kRepaint}};
}

struct Row {
    const char* name;
    const char* source;
    std::vector<std::string> transcript;
    Outcome outcome;
};

const Row kRows[] = {
    {"keyword lines, number first", "Rockwell-type AT#CID=1 formatted reporting (Askey, eLine, USR manuals)",
     {"RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\n\r\nRING\r\n"},
     kJohnWithName},
    {"keyword lines, name first", "NCID modem test data (NAME before NMBR)",
     {"RING\r\nDATE = 0107\r\nTIME = 1518\r\nNAME = DOE JOHN\r\nNMBR = 5550142\r\nRING\r\n"}, kJohnWithName},
    {"name first with DDN_NMBR", "NCID modem test data (NAME = SARASOTA,FL then DDN_NMBR)",
     {"RING\r\nDATE = 0103\r\nTIME = 1254\r\nNAME = SARASOTA,FL\r\nDDN_NMBR = 9415557218\r\nRING\r\n"},
     unlisted("9415557218", "SARASOTA,FL", "9415557218 ")},
    {"DDN_NMBR without a blank before the equals sign", "mgetty caller-ID parser (Rockwell: DDN_NMBR= )",
     {"RING\r\nDDN_NMBR= 5550142\r\nRING\r\n"}, kJohnNumberOnly},
    {"labelled lines, name first: one announcement, one time stamp",
     "ZyXEL caller number delivery (CALLER NAME: and CALLER NUMBER: in either order)",
     {"RING\r\nTIME: 03-21 14:05\r\nCALLER NAME: DOE JOHN\r\nCALLER NUMBER: 5550142\r\nRING\r\n"},
     kJohnWithName},
    {"labelled lines, number first: one time stamp", "ZyXEL 2864 manual, caller number delivery",
     {"RING\r\nTIME: 03-21 14:05\r\nCALLER NUMBER: 5550142\r\nCALLER NAME: DOE JOHN\r\nRING\r\n"},
     kJohnWithName},
    {"private number and withheld name before the first ring", "NCID modem test data (MESG, NMBR = P, NAME = WITHHELD, RING)",
     {"MESG = 110101\r\nDATE = 0421\r\nTIME = 0934\r\nNMBR = P\r\nNAME = WITHHELD\r\nRING\r\nRING\r\n"},
     unlisted("P", "WITHHELD", "P" + blanks(10))},
    {"name only: NAME = WITHHELD, the number lost", "NCID modem test data, without its NMBR line",
     {"RING\r\nDATE = 0421\r\nTIME = 0934\r\nNAME = WITHHELD\r\nRING\r\n"},
     unlisted("", "WITHHELD", blanks(11))},
    {"name only: NAME = O", "Rockwell-type reporting: O for a name not available",
     {"RING\r\nNAME = O\r\nRING\r\n"}, unlisted("", "O", blanks(11))},
    {"name only, listed by MatchName", "ZyXEL single message format (CALLER NAME: alone)",
     {"RING\r\nTIME: 03-21 14:05\r\nCALLER NAME: DOE JOHN\r\nRING\r\n"},
     {kTime + blanks(31) + "DOE JOHN\n", "Doe, John", "DOE JOHN", "'" + kTime + "  Doe, John DOE JOHN'",
      "john1.wav", {kRepaint, kPicture}}},
    {"caller ID with no ring after it, then a call with no ID", "UK: the caller hangs up before the first ring",
     {"DATE = 0321\r\nTIME = 1405\r\nNMBR = 5550199\r\nNAME = ROE RICHARD\r\n", "RING\r\nRING\r\n"},
     {kTime + blanks(20) + "5550199" + blanks(4) + "ROE RICHARD\n" + kNoId.log, "NO ID SENT", "NO ID SENT",
      "'" + kTime + "  5550199 ROE RICHARD'" + kNoId.summary, "noid.wav",
      {kRepaint, kRepaint, kPicture}}},
    {"call waiting: a second block in the answered call", "caller ID on call waiting (MDMF sent off-hook)",
     {"RING\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\nRING\r\n\r\nNMBR = 5550199\r\nNAME = ROE RICHARD\r\n"},
     {kJohnWithName.log + kTime + blanks(20) + "5550199" + blanks(4) + "ROE RICHARD\n", "5550199", "ROE RICHARD",
      kJohnWithName.summary + "'" + kTime + "  5550199 ROE RICHARD'", "ring2.wav", {kRepaint, kPicture, kRepaint}}},
    {"ELSA ISDN: RING;<from>;<to> at every ring", "mgetty ring tests (ELSA)",
     {"RING;5550142;123\r\nRING;5550142;123\r\nRING;5550142;123\r\n"}, kJohnNumberOnly},
    {"ELSA ISDN: RING;<from>", "mgetty ring tests (ELSA)", {"RING;5550199\r\nRING;5550199\r\n"}, kRoeNumberOnly},
    {"USR type B: RING <number>", "mgetty ring tests (USR type B)", {"RING 5550142\r\nRING 5550142\r\n"},
     kJohnNumberOnly},
    {"Zoom ISDN: RING: <n> DN<k> <number>", "mgetty ring tests (Zoom)",
     {"RING: 1 DN1 5550142\r\nRING: 1 DN1 5550142\r\n"}, kJohnNumberOnly},
    {"ZyXEL ISDN: FM:<number> TO:<msn>", "mgetty caller-ID parser (ZyXEL 2864I)",
     {"RING\r\nFM:5550142 TO:123\r\nRING\r\nFM:5550142 TO:123\r\n"}, kJohnNumberOnly},
    {"ZyXEL ISDN: FM: and TO: with blanks", "mgetty ring tests (ZyXEL, leading blanks)",
     {"RING\r\n    FM: 5550199 TO: 123\r\nRING\r\n"}, kRoeNumberOnly},
    {"isdn4linux: RING/<msn>, then CALLER NUMBER:", "mgetty ring tests and caller-ID parser (isdn4linux)",
     {"RING/123\r\nCALLER NUMBER: 5550142\r\nCALLED NUMBER: 123\r\nRING/123\r\n"}, kJohnNumberOnly},
    {"distinctive rings around a block stay plain rings", "mgetty ring tests (RING A, RING 1, DROF=/DRON=)",
     {"DROF=0\r\nDRON=11\r\nRING A\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\nDROF=40\r\nDRON=20\r\nRING 1\r\n"},
     kJohnWithName},
    {"distinctive rings without ID: no number in RING 1", "mgetty ring tests (RING 1)", {"RING 1\r\nRING 1\r\n"},
     kNoId},
    {"the caller-ID alert twice and no message: a call without caller ID",
     "NCID's modem documentation (CID RING)", {"CID RING\r\nCID RING\r\n"}, kNoId},
    {"BT: the caller-ID alert twice before the message, then the rings",
     "BT SIN 227 (alert signal before the message), reported as CID RING by a UK modem",
     {"CID RING\r\nCID RING\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 01632960123\r\nRING\r\nRING\r\n"},
     unlisted("01632960123", "", "01632960123 ")},
    {"France: the caller-ID alert after the message", "ETSI EN 300 659 (message before the first ring), "
     "reported with CALLING MSG ... END MSG and CID RING after it",
     {"CALLING MSG\r\nDATE TIME=03/21 14:05\r\nNMBR = 0140000000\r\nEND MSG\r\nCID RING\r\nRING\r\n"},
     unlisted("0140000000", "", "0140000000 ")},
    {"message markers and undecoded fields are ignored",
     "CALLING MSG, END MSG and DATE TIME= from a user's modem transcript; MESG from Rockwell-type "
     "manuals",
     {"RING\r\nCALLING MSG\r\nDATE TIME=03/21 14:05\r\nNMBR = 5550142\r\nNAME = DOE JOHN\r\n"
      "MESG = 060342424331\r\nEND MSG\r\nRING\r\n"},
     kJohnWithName},
    {"Kortex: NBR=", "mgetty caller-ID parser (Kortex Adaptix, France)", {"RING\r\nNBR=0140000000\r\nRING\r\n"},
     unlisted("0140000000", "", "0140000000 ")},
    {"ZyXEL reasons: private number and name", "mgetty caller-ID parser (ZyXEL 1496 reason labels)",
     {"RING\r\nTIME: 03-21 14:05\r\nREASON FOR NO CALLER NUMBER: P\r\nREASON FOR NO CALLER NAME: P\r\nRING\r\n"},
     unlisted("P", "", "P" + blanks(10))},
    {"ZyXEL: a number with a private name keeps its number", "mgetty caller-ID parser (ZyXEL 1496 reason labels)",
     {"RING\r\nTIME: 03-21 14:05\r\nCALLER NUMBER: 5550142\r\nREASON FOR NO CALLER NAME: P\r\nRING\r\n"},
     kJohnNumberOnly},
    {"Telenetics reasons", "Telenetics Global Carrier 56 manual (AT#CID=3: REASON NO NMBR, REASON NO NAME)",
     {"RING\r\nDATE = 0321\r\nTIME = 1405\r\nREASON NO NMBR = Out Of Area\r\nREASON NO NAME = Out Of Area\r\nRING\r\n"},
     unlisted("O", "", "O" + blanks(10))},
    {"an 11-digit number fills the column", "NCID modem test data (eleven digits)",
     {"RING\r\nDATE = 1201\r\nTIME = 2423\r\nNMBR = 14075552120\r\nNAME = eleven digits\r\nRING\r\n"},
     unlisted("14075552120", "eleven digits", "14075552120 ")},
    {"an international number is written whole", "UK caller ID with a number in international form",
     {"RING\r\nNMBR = +441632960123\r\nNAME = BLOGGS J\r\nRING\r\n"},
     unlisted("+441632960123", "BLOGGS J", "+441632960123 ")},
    {"a blocked caller, name first: one hang-up", "NCID modem test data order, a BlockCall entry",
     {"RING\r\nNAME = SALES\r\nNMBR = 8005550123\r\nRING\r\n"},
     {kTime + " Sales line" + blanks(9) + "8005550123 SALES(Call Blocked)\n", "Sales line", "SALES",
      "'" + kTime + "  Sales line 8005550123 SALES'", "", {kRepaint, kPicture}}},
    {"a number alone, announced once the modem falls silent", "single data message format (no name)",
     {"RING\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 5550199\r\n"}, kRoeNumberOnly},
    {"GSM: +CRING and +CLIP at every ring",
     "3GPP TS 27.007 (AT+CRC=1, AT+CLIP=1): GSM modems, USB 3G sticks",
     {"+CRING: VOICE\r\n+CLIP: \"5550142\",129,,,,0\r\n"
      "+CRING: VOICE\r\n+CLIP: \"5550142\",129,,,,0\r\n"},
     kJohnNumberOnly},
    {"GSM: a withheld number", "3GPP TS 27.007 (+CLIP with CLI validity 1)",
     {"RING\r\n+CLIP: \"\",128,,,,1\r\nRING\r\n"}, unlisted("P", "", "P" + blanks(10))},
    {"Bell Canada: the number in a field the modem passes on as MESG",
     "Bellcore GR-30 (dialable number, type 03), Rockwell-type manuals (MESG for a field not decoded)",
     {"RING\r\nDATE = 0321\r\nTIME = 1405\r\nMESG = 0307353535303134323C\r\n"
      "NAME = DOE JOHN\r\nRING\r\n"},
     kJohnWithName},
    {"isdn4linux: CallerID:, and the number that diverted the call", "isdn4linux's capi emulation",
     {"RING/123\r\nCallerID: 5550142\r\nDiverting number: 5550100\r\nRING/123\r\n"}, kJohnNumberOnly},
    {"the bare number between rings",
     "DTMF caller ID (Nordic and Dutch lines) reported as the bare digits",
     {"RING\r\n5550199\r\nRING\r\n"}, kRoeNumberOnly},
    {"a single ring and nothing else: an empty line, no page", "a call answered at the first ring",
     {"RING\r\n"},
     {"\n", "5550100", "EARLIER CALLER", "", "", {}}},
};

// The modem says nothing more until the block being gathered is due.
void fallSilent(AppState& state) { announceQuietBlock(state, quietBlockDeadline(state)); }

// More than 30 s pass: the end-of-call timer fires when it runs.
void letTimeRun(AppState& state, test::FakeUiBridge& ui) {
    if (ui.timerRunning()) endCall(state);
}

TEST(Transcripts, EachCallLeavesOneTruthfulLineBannerAndSummary) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + " [" + row.source + "]");
        test::TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        test::FakeUiBridge ui;
        AppState state;
        state.ui = &ui;
        auto listed = [&](const char* name, const char* number, const char* match, uint8_t flags,
                          std::vector<const char*> waves) {
            NameEntry e;
            setText(e.name, name);
            setText(e.phoneNumber, number);
            setText(e.matchName, match);
            e.entryFlags = flags;
            for (const char* w : waves) setText(e.waveFiles[e.waveCount++], w);
            commitEntry(state.directory, e);
        };
        listed("Doe, John", "5550142", "DOE JOHN", 0, {"john1.wav", "john2.wav"});
        listed("Sales line", "800???????", "", entry_flag::blockCall, {});
        setText(state.ringWaves[state.ringWaveCount++], "ring1.wav");
        setText(state.ringWaves[state.ringWaveCount++], "ring2.wav");

        LineAssembly input(state);
        input.take("RING\r\nNMBR = 5550100\r\nNAME = EARLIER CALLER\r\nRING\r\n");
        fallSilent(state);
        letTimeRun(state, ui);
        std::remove("log.txt");
        setText(state.pageText, "");
        setText(state.lastWave, "");
        ui.clearPosted();

        for (const std::string& stretch : row.transcript) {
            input.take(stretch);
            fallSilent(state);
            letTimeRun(state, ui);
        }

        const Outcome& want = row.outcome;
        EXPECT_EQ(test::readFile(dir / "log.txt"), want.log);
        std::lock_guard lock(state.textMutex);
        EXPECT_EQ(std::string(textOf(state.displayName)), want.displayName);
        EXPECT_EQ(std::string(textOf(state.displayTime)), kStamp);
        EXPECT_EQ(std::string(textOf(state.displayInfo)), want.displayInfo);
        EXPECT_EQ(std::string(textOf(state.pageText)), want.summary);
        EXPECT_EQ(std::string(textOf(state.lastWave)), want.wave);
        EXPECT_EQ(ui.posted(), want.posts);
        EXPECT_FALSE(ui.timerRunning()) << "the call has ended";
    }
    pinWallClockForTesting(0);
}

}  // namespace
}  // namespace rv
