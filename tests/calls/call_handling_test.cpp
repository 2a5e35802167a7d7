// Call handling from the first ring to the summary: whole log.txt contents, the pending page text,
// the commands posted to the main window and the timer requests, with the wall clock pinned. Numbers
// and names gather into a caller-ID block (calls/caller_block.h); a Silence step is the modem
// falling silent until the block is due, a Wait step real time passing while the modem thread looks
// for a block due. A line "with names" is one that has sent a name before (namesSeen): a number
// waits for its name there.
// Waves named here do not exist, so nothing reaches a sound device; which wave was chosen shows in
// lastWave. hangUpCall is the modem library's own: with no port its writes do nothing, but it sets
// callBlocked and takes its 2.6 s.

#include "calls/call_handling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/directory.h"
#include "calls/caller_block.h"
#include "calls/modem_input.h"
#include "state/app_state.h"
#include "state/call_record.h"
#include "state/text.h"
#include "fake_ui_bridge.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"
#include "test_support.h"

namespace rv {
namespace {

using enum WorkerCommand;

std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string kTime = "12/15 14:03";  // the pinned moment as call lines show it

NameEntry entry(const char* name, const char* number, const char* match = "", uint8_t flags = 0,
                std::vector<const char*> waves = {}) {
    NameEntry e;
    setText(e.name, name);
    setText(e.phoneNumber, number);
    setText(e.matchName, match);
    e.entryFlags = flags;
    for (const char* w : waves) setText(e.waveFiles[e.waveCount++], w);
    return e;
}

struct Step {
    enum Kind { Ring, Number, Name, Modem, Silence, Wait } kind;
    std::string text;  // Wait: milliseconds
};

void runSteps(AppState& state, const std::vector<Step>& steps) {
    LineAssembly input(state);
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Ring: handleRing(state); break;
            case Step::Number: handleField(state, Field::Number, s.text); break;
            case Step::Name: handleField(state, Field::Name, s.text); break;
            case Step::Modem: input.take(s.text); break;
            case Step::Silence:
                announceQuietBlock(state, quietBlockDeadline(state));
                break;
            case Step::Wait:
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(s.text)));
                announceQuietBlock(state, monotonicMs());
                break;
        }
    }
}

class CallHandling : public ::testing::Test {
protected:
    void SetUp() override {
        pinWallClockForTesting(test::fixedMoment());
        state_.ui = &ui_;
    }
    void TearDown() override { pinWallClockForTesting(0); }

    void run(const std::vector<Step>& steps) { runSteps(state_, steps); }
    void addRingWaves(std::vector<const char*> waves) {
        for (const char* w : waves) setText(state_.ringWaves[state_.ringWaveCount++], w);
    }
    std::string log() const { return test::readFile(dir_ / "log.txt"); }

    test::TempDir dir_;
    test::FakeUiBridge ui_;
    AppState state_;
};

// One call per row, each in a fresh record and working directory, with the sounds on and muted: the
// whole log.txt, the summary queued for paging, and the commands posted on the way. The modem falls
// silent after each row's steps, long before the end-of-call timer fires; each caller announced posts
// one repaint, and the picture of a listed caller or a call without identification, both before the
// caller's sound (the clock is pinned, so the log line's time stamp is the one shown and no second
// repaint follows).
TEST(CallTable, LogLineSummaryAndPosts) {
    constexpr uint8_t block = entry_flag::blockCall;
    struct Case {
        const char* name;
        std::vector<NameEntry> directory;
        bool namesSeen;
        std::vector<Step> steps;
        std::string log;
        std::string summary;
        std::vector<WorkerCommand> posts;
    } cases[] = {
        {"number in the directory, name received",
         {entry("John Doe", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}, {Step::Ring}},
         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  John Doe 5550142 DOE JOHN'", {CallerUpdate, ShowCallerPicture}},
        {"number in the directory, no name",
         {entry("John Doe", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Ring}},
         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "\n",
         "'" + kTime + "  John Doe 5550142 5550142'", {CallerUpdate, ShowCallerPicture}},
        {"unlisted number, no name",
         {}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Ring}},
         kTime + blanks(20) + "5550142" + blanks(4) + "\n",
         "'" + kTime + "  5550142'", {CallerUpdate}},
        {"unlisted number, name received, not in the directory",
         {entry("Somebody", "111", "SMITH")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}},
         kTime + blanks(20) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  5550142 DOE JOHN'", {CallerUpdate}},
        {"unlisted number waits for its name, which is not in the directory",
         {}, true,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}},
         kTime + blanks(20) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  5550142 DOE JOHN'", {CallerUpdate}},
        {"unlisted number, then name found by MatchName",
         {entry("John Doe", "5559999", "DOE JOHN")}, true,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}},
         kTime + blanks(20) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  John Doe 5550142 DOE JOHN'", {CallerUpdate, ShowCallerPicture}},
        {"no identification",
         {}, false,
         {{Step::Ring}, {Step::Ring}},
         kTime + " NO ID SENT" + blanks(9) + "NO ID SENT" + blanks(1) + "\n",
         "'" + kTime + "  NO ID SENT'", {CallerUpdate, ShowCallerPicture}},
        {"blocked number in the directory, no name",
         {entry("Telemarketer", "5550142", "", block)}, false,
         {{Step::Ring}, {Step::Number, "5550142"}},
         kTime + " Telemarketer" + blanks(7) + "5550142" + blanks(4) + "(Call Blocked)\n",
         "'" + kTime + "  Telemarketer 5550142 5550142'", {CallerUpdate, ShowCallerPicture}},
        {"labelled modem lines, number in the directory, name received: one time stamp",
         {entry("John Doe", "5550142")}, false,
         {{Step::Modem, "RING\r\nCALLER NUMBER: 5550142\r\nCALLER NAME: DOE JOHN\r\n"}},
         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  John Doe 5550142 DOE JOHN'", {CallerUpdate, ShowCallerPicture}},
        {"the same number twice in the directory: announced once",
         {entry("John Doe", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Number, "5550142"}},
         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "\n",
         "'" + kTime + "  John Doe 5550142 5550142'", {CallerUpdate, ShowCallerPicture}},
        {"name first, number in the directory: the same line as number first",
         {entry("John Doe", "5550142")}, false,
         {{Step::Ring}, {Step::Name, "DOE JOHN"}, {Step::Number, "5550142"}, {Step::Ring}},
         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN\n",
         "'" + kTime + "  John Doe 5550142 DOE JOHN'", {CallerUpdate, ShowCallerPicture}},
        // log.txt is UTF-8 field by field, whatever each side was written in; the name column is 18
        // bytes, cut between characters with "..." when the name is longer.
        {"Latin-1 name from the modem",
         {}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "M\xDCLLER J\xD6RG"}},
         kTime + blanks(20) + "5550142" + blanks(4) + "M\xC3\x9CLLER J\xC3\x96RG\n",
         "'" + kTime + "  5550142 M\xDCLLER J\xD6RG'", {CallerUpdate}},
        {"UTF-8 directory name beside a Latin-1 received name",
         {entry("J\xC3\xB6rg M\xC3\xBCller", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "M\xDCLLER J\xD6RG"}},
         kTime + " J\xC3\xB6rg M\xC3\xBCller" + blanks(6) + "5550142" + blanks(4) + "M\xC3\x9CLLER J\xC3\x96RG\n",
         "'" + kTime + "  J\xC3\xB6rg M\xC3\xBCller 5550142 M\xDCLLER J\xD6RG'", {CallerUpdate, ShowCallerPicture}},
        {"long directory name: whole on the banner, marked where the column cuts it",
         {entry("Mr. John Richter James Dean", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}},
         kTime + " Mr. John Richte... " + "5550142" + blanks(4) + "\n",
         "'" + kTime + "  Mr. John Richter James Dean 5550142 5550142'", {CallerUpdate, ShowCallerPicture}},
        {"UTF-8 directory name cut between characters",
         {entry("Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6msd\xC3\xB3ttir", "5550142")}, false,
         {{Step::Ring}, {Step::Number, "5550142"}},
         kTime + " Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m... " + "5550142" + blanks(4) + "\n",
         "'" + kTime + "  Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6msd\xC3\xB3ttir 5550142 5550142'",
         {CallerUpdate, ShowCallerPicture}},
        {"first call after start-up, one ring only, no identification: no summary",
         {}, false,
         {{Step::Ring}},
         "\n", "", {}},
    };
    // Muted sounds change nothing else: a muted call is logged, summarised and shown the same.
    for (const Case& c : cases) for (bool muted : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (muted ? " (muted)" : ""));
        test::TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        test::FakeUiBridge ui;
        AppState state;
        state.ui = &ui;
        state.flags.assign(flag::muteSounds, muted);
        for (const NameEntry& e : c.directory) commitEntry(state.directory, e);
        if (c.namesSeen) state.flags.set(flag::namesSeen);

        runSteps(state, c.steps);
        runSteps(state, {{Step::Silence}});
        EXPECT_TRUE(ui.timerRunning());
        EXPECT_EQ(ui.timerMs(), kCallTimerMs);
        EXPECT_TRUE(state.ringTimerOn);

        endCall(state);
        EXPECT_EQ(test::readFile(dir / "log.txt"), c.log);
        EXPECT_EQ(std::string(state.pageText), c.summary);
        EXPECT_EQ(ui.posted(), c.posts);

        // The call is over: its state is reset, the banner keeps showing the caller.
        const uint32_t perCall =
            flag::callAnnounced | flag::numberReceived | flag::nameReceived | flag::callBlocked;
        EXPECT_EQ(state.flags.load() & perCall, 0u);
        EXPECT_EQ(state.ringCount, 0);
        EXPECT_FALSE(state.ringTimerOn);
        EXPECT_FALSE(ui.timerRunning());
        EXPECT_STREQ(state.callNumber, "");
        EXPECT_STREQ(state.callName, "");
        EXPECT_STREQ(state.callWave, "");
    }
    pinWallClockForTesting(0);
}

TEST_F(CallHandling, RingWavesServeUnlistedCallersInTurn) {
    addRingWaves({"one.wav", "two.wav", "three.wav"});
    std::vector<std::string> played;
    for (const char* number : {"111", "222", "333", "444"}) {
        run({{Step::Ring}, {Step::Number, number}, {Step::Silence}});
        played.push_back(state_.lastWave);
        endCall(state_);
    }
    EXPECT_EQ(played, (std::vector<std::string>{"one.wav", "two.wav", "three.wav", "one.wav"}));
}

TEST_F(CallHandling, AnEntrysWavePlaysAtIdentificationAndAtEveryLaterRing) {
    commitEntry(state_.directory, entry("John Doe", "5550142", "", 0, {"a.wav", "b.wav"}));
    std::vector<std::string> played;
    auto step = [&](Step s) {
        setText(state_.lastWave, "");
        run({s});
        played.push_back(state_.lastWave);
    };
    step({Step::Ring});
    step({Step::Number, "5550142"});
    step({Step::Name, "DOE JOHN"});
    step({Step::Ring});
    step({Step::Ring});
    endCall(state_);
    step({Step::Ring});
    step({Step::Number, "5550142"});
    step({Step::Silence});
    // The caller is identified when its block is whole: at the name, or when the modem falls silent.
    EXPECT_EQ(played, (std::vector<std::string>{"", "", "a.wav", "a.wav", "a.wav", "", "", "b.wav"}));
    EXPECT_EQ(log(), kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN\n" +
                         kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "\n");
}

// Until the line has sent a name, an unlisted number is announced as soon as the modem falls silent
// after it, and a name that follows later completes that caller. From then on
// (namesSeen outlives the call that set it) a number waits for its name, or for the second ring.
TEST_F(CallHandling, UnlistedNumbersAreAnnouncedAtOnceUntilTheLineHasSentAName) {
    addRingWaves({"ring.wav"});

    run({{Step::Ring}, {Step::Number, "111"}, {Step::Silence}});
    EXPECT_TRUE(state_.flags.test(flag::callAnnounced));
    EXPECT_STREQ(state_.lastWave, "ring.wav");
    setText(state_.lastWave, "");
    run({{Step::Name, "SMITH"}});  // completes the caller: no second sound
    EXPECT_STREQ(state_.lastWave, "");
    EXPECT_STREQ(state_.displayInfo, "SMITH");
    endCall(state_);
    EXPECT_TRUE(state_.flags.test(flag::namesSeen));
    EXPECT_FALSE(state_.flags.test(flag::nameReceived));

    setText(state_.lastWave, "");
    ui_.clearPosted();
    run({{Step::Ring}, {Step::Number, "222"}});
    EXPECT_FALSE(state_.flags.test(flag::callAnnounced));
    EXPECT_STREQ(state_.lastWave, "");
    EXPECT_EQ(ui_.posted(), std::vector<WorkerCommand>{});
    run({{Step::Ring}});  // the second ring announces it
    EXPECT_TRUE(state_.flags.test(flag::callAnnounced));
    EXPECT_STREQ(state_.lastWave, "ring.wav");
    EXPECT_STREQ(state_.displayName, "222");
    EXPECT_EQ(ui_.posted(), std::vector<WorkerCommand>{CallerUpdate});
    endCall(state_);

    EXPECT_EQ(log(), kTime + blanks(20) + "111" + blanks(8) + "\n" +
                         kTime + blanks(20) + "222" + blanks(8) + "\n");
    EXPECT_EQ(std::string(state_.pageText), "'" + kTime + "  111 SMITH''" + kTime + "  222'");
}

TEST_F(CallHandling, LongTextsAreCutWhereTheirFieldIsSmaller) {
    const std::string number(60, '7');
    run({{Step::Ring}, {Step::Number, number}, {Step::Silence}});
    EXPECT_EQ(std::string(state_.callNumber), number.substr(0, 49));
    EXPECT_EQ(std::string(state_.displayName), number);
    EXPECT_EQ(std::string(state_.displayInfo), number);

    endCall(state_);
    const std::string summary = "'" + kTime + "  " + number + " " + number.substr(0, 49) + " " + number + "'";
    EXPECT_EQ(std::string(state_.pageText), summary.substr(0, 149));
}

// The summary's cut at 149 bytes falls inside a received name's euro sign: the sign is left out whole.
TEST_F(CallHandling, TheSummaryIsCutBetweenCharacters) {
    std::string euros;
    for (int i = 0; i < 32; ++i) euros += "\xE2\x82\xAC";
    const std::string listed(99, 'n');
    commitEntry(state_.directory, entry(listed.c_str(), "5550142"));
    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "x" + euros}, {Step::Silence}});
    endCall(state_);
    // "'", the time and a blank (14 bytes), the name, " 5550142 " and the received name from byte 122.
    EXPECT_EQ(std::string(state_.pageText), "'" + kTime + "  " + listed + " 5550142 x" + euros.substr(0, 24));
}

TEST_F(CallHandling, NoSummaryIsQueuedWhilePagingIsOff) {
    state_.flags.clear(flag::pagingEnabled);
    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Silence}});
    endCall(state_);
    EXPECT_STREQ(state_.pageText, "");
    EXPECT_EQ(log(), kTime + blanks(20) + "5550142" + blanks(4) + "\n");
}

TEST_F(CallHandling, PageTextNeverReaches400Characters) {
    struct Case {
        const char* name;
        std::size_t pending;
        std::size_t added;
        bool kept;
    } cases[] = {
        {"ends at 399", 390, 9, true},
        {"would reach 400", 390, 10, false},
        {"one summary of 399", 0, 399, true},
        {"one summary of 400", 0, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pending(c.pending, 'p');
        const std::string added(c.added, 'a');
        setText(state_.pageText, pending);
        appendPageText(state_, added);
        EXPECT_EQ(std::string(state_.pageText), c.kept ? pending + added : pending);
    }
}

// Rings on the modem thread and ends of calls on the main thread race for the ring counter and the
// timer; whatever the interleaving, the timer the window runs and its mirror agree.
TEST_F(CallHandling, TimerAndItsMirrorAgreeWhenRingsAndEndsOfCallsRace) {
    std::thread modem([this] {
        for (int i = 0; i < 300; ++i) handleRing(state_);
    });
    std::thread window([this] {
        for (int i = 0; i < 300; ++i) endCall(state_);
    });
    modem.join();
    window.join();
    EXPECT_EQ(ui_.timerRunning(), state_.ringTimerOn);
    EXPECT_EQ(ui_.timerMs(), kCallTimerMs);
}

TEST_F(CallHandling, ReceivedNamesAreLoggedOnOneLine) {
    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE\r\nJOHN"}});
    EXPECT_STREQ(state_.callName, "DOE  JOHN");
    endCall(state_);
    EXPECT_EQ(log(), kTime + blanks(20) + "5550142" + blanks(4) + "DOE  JOHN\n");
}

// Control characters a caller's name brings (an escape sequence that would clear a terminal showing
// log.txt, a bell, a C1 CSI) are logged as \xHH.
TEST_F(CallHandling, ControlCharactersOfACallersNameAreLoggedEscaped) {
    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE\x1B[2J\x07JO\xC2\x9BHN\x7F"}});
    endCall(state_);
    EXPECT_EQ(log(), kTime + blanks(20) + "5550142" + blanks(4) + "DOE\\x1B[2J\\x07JO\\xC2\\x9BHN\\x7F\n");
}

// A caller's line goes to log.txt whole, "(Call Blocked)" and line end included, when the caller is
// announced: a page note appended while the call goes on lands after it, never inside it.
TEST_F(CallHandling, ACallersLineIsWholeWhateverIsLoggedWhileTheCallGoesOn) {
    commitEntry(state_.directory, entry("Telemarketer", "5550142", "", entry_flag::blockCall));
    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "ACME"}});
    const std::string note = kTime + " Paging 555-0199 with '" + kTime + "  NO ID SENT'\n";
    appendToLog(note);
    run({{Step::Ring}});
    endCall(state_);
    EXPECT_EQ(log(), kTime + " Telemarketer" + blanks(7) + "5550142" + blanks(4) + "ACME(Call Blocked)\n" + note);
}

// What the window would show at each posted command, and which sound had started by then.
struct Shown {
    WorkerCommand command;
    std::string name, time, info, wave;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{" << s.command << ", \"" << s.name << "\", \"" << s.time << "\", \"" << s.info << "\", \""
              << s.wave << "\"}";
}

// A bridge that notes, at every post, the banner texts and the sound played last (playWave notes a
// sound as it starts), and may act at the first repaint.
class ShowingBridge : public test::FakeUiBridge {
public:
    explicit ShowingBridge(const AppState& state) : state_(state) {}
    void post(WorkerCommand command) override {
        FakeUiBridge::post(command);
        std::lock_guard lock(state_.textMutex);
        shown.push_back({command, std::string(textOf(state_.displayName)), std::string(textOf(state_.displayTime)),
                         std::string(textOf(state_.displayInfo)), std::string(textOf(state_.lastWave))});
        if (command == CallerUpdate && atFirstRepaint) std::exchange(atFirstRepaint, nullptr)();
    }
    std::vector<Shown> shown;
    std::function<void()> atFirstRepaint;

private:
    const AppState& state_;
};

// The user sees the caller while the caller's sound plays: the banner (with the time of that
// moment) and the picture are posted before the sound starts, for a listed caller, an unlisted one
// and a call without identification alike.
TEST_F(CallHandling, TheBannerAndThePictureShowTheCallerBeforeTheSoundStarts) {
    const std::string stamp = kTime + " ";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Shown> shown;
        std::string wave;  // the sound played
    } cases[] = {
        {"listed caller",
         {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}},
         {{CallerUpdate, "John Doe", stamp, "DOE JOHN", ""}, {ShowCallerPicture, "John Doe", stamp, "DOE JOHN", ""}},
         "john.wav"},
        {"unlisted caller",
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Name, "ROE RICHARD"}},
         {{CallerUpdate, "5550199", stamp, "ROE RICHARD", ""}},
         "ring.wav"},
        {"no identification",
         {{Step::Ring}, {Step::Ring}},
         {{CallerUpdate, "NO ID SENT", stamp, "NO ID SENT", ""}, {ShowCallerPicture, "NO ID SENT", stamp, "NO ID SENT", ""}},
         "noid.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        AppState state;
        ShowingBridge ui(state);
        state.ui = &ui;
        commitEntry(state.directory, entry("John Doe", "5550142", "", 0, {"john.wav"}));
        setText(state.ringWaves[state.ringWaveCount++], "ring.wav");

        runSteps(state, c.steps);
        EXPECT_EQ(ui.shown, c.shown);
        EXPECT_STREQ(state.lastWave, c.wave.c_str());
        endCall(state);
    }
}

// The windows are told before whatever holds the modem thread (the caller's wave, a hang-up), so the
// user sees the caller meanwhile; a caller for whom nothing waits is logged first and shown right
// after, so that the main thread the posts wake never stands between the caller and the log line.
TEST_F(CallHandling, TheLineIsWrittenBeforeTheWindowsAreToldOnlyWhenNothingWaits) {
    struct LoggingBridge : test::FakeUiBridge {
        void post(WorkerCommand command) override {
            FakeUiBridge::post(command);
            logAtPosts.push_back(test::readFile("log.txt"));
        }
        std::vector<std::string> logAtPosts;
    };
    const std::string columns = kTime + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN";
    const std::string line = columns + "\n";
    const std::string blockedLine = columns + "(Call Blocked)\n";
    struct Case {
        const char* name;
        std::vector<const char*> waves;
        uint8_t flags;
        bool muted;
        std::vector<std::string> logAtPosts;  // at the banner's post, then the picture's
    } cases[] = {
        {"a wave: shown before it plays", {"john.wav"}, 0, false, {"", ""}},
        {"no wave: logged, then shown", {}, 0, false, {line, line}},
        {"a wave, muted: logged, then shown", {"john.wav"}, 0, true, {line, line}},
        {"no wave but a hang-up: shown before it", {}, entry_flag::blockCall, false, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        LoggingBridge ui;
        AppState state;
        state.ui = &ui;
        state.flags.assign(flag::muteSounds, c.muted);
        commitEntry(state.directory, entry("John Doe", "5550142", "", c.flags, c.waves));
        runSteps(state, {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}});
        EXPECT_EQ(ui.posted(), (std::vector<WorkerCommand>{CallerUpdate, ShowCallerPicture}));
        EXPECT_EQ(ui.logAtPosts, c.logAtPosts);
        EXPECT_EQ(test::readFile("log.txt"), c.flags ? blockedLine : line);
    }
}

// The log line keeps the time it is written, after the sound and any hang-up; when a minute turned
// meanwhile, the banner's middle line follows it with one more repaint.
TEST_F(CallHandling, AMinuteTurningDuringTheSoundRepaintsTheBannerWithTheLoggedTime) {
    ShowingBridge ui(state_);
    state_.ui = &ui;
    ui.atFirstRepaint = [] { pinWallClockForTesting(test::fixedMoment() + 60); };
    commitEntry(state_.directory, entry("John Doe", "5550142", "", 0, {"john.wav"}));

    run({{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}});
    const std::string later = "12/15 14:04";
    EXPECT_EQ(ui.shown, (std::vector<Shown>{{CallerUpdate, "John Doe", kTime + " ", "DOE JOHN", ""},
                                            {ShowCallerPicture, "John Doe", kTime + " ", "DOE JOHN", ""},
                                            {CallerUpdate, "John Doe", later + " ", "DOE JOHN", "john.wav"}}));
    endCall(state_);
    EXPECT_EQ(log(), later + " John Doe" + blanks(11) + "5550142" + blanks(4) + "DOE JOHN\n");
    EXPECT_EQ(std::string(state_.pageText), "'" + later + "  John Doe 5550142 DOE JOHN'");
}

}  // namespace
}  // namespace rv

namespace rv {

using enum WorkerCommand;

void PrintTo(const CallRecord& c, std::ostream* os) {
    *os << "{" << c.time << " | " << c.number << " | " << c.name << " | " << c.directoryName << " | "
        << (c.blocked ? "blocked" : "not blocked") << " | " << c.host << "}";
}

namespace {

struct HeardCalls : CallListener {
    void callAnnounced(const CallRecord& call) override { calls.push_back(call); }
    std::vector<CallRecord> calls;
};

// The pinned moment as a call object carries it (the tests run in UTC).
const std::string kIsoTime = "1995-12-15T14:03:07+00:00";

// What goes out over MQTT: each caller once, with the directory's name (whether the number or the
// name found it), and blocked when this copy hung up.
TEST_F(CallHandling, EachAnnouncedCallerIsToldToTheListenerOnce) {
    HeardCalls heard;
    state_.callListener = &heard;
    commitEntry(state_.directory, entry("Doe, John", "5550142"));
    commitEntry(state_.directory, entry("Roe by name", "", "ROE"));
    commitEntry(state_.directory, entry("Sales line", "800???????", "", entry_flag::blockCall));
    const std::vector<std::vector<Step>> calls = {
        {{Step::Ring}, {Step::Number, "5550142"}, {Step::Name, "DOE JOHN"}, {Step::Ring}, {Step::Number, "5550142"}, {Step::Silence}},
        {{Step::Ring}, {Step::Number, "5550199"}, {Step::Name, "ROE RICHARD"}},
        {{Step::Ring}, {Step::Number, "5550100"}, {Step::Silence}},
        {{Step::Ring}, {Step::Ring}},
        {{Step::Ring}, {Step::Number, "8005550123"}, {Step::Name, "SALES"}},
    };
    for (const auto& steps : calls) {
        run(steps);
        endCall(state_);
    }
    EXPECT_EQ(heard.calls, (std::vector<CallRecord>{
                               {kIsoTime, "5550142", "DOE JOHN", "Doe, John", false, ""},
                               {kIsoTime, "5550199", "ROE RICHARD", "Roe by name", false, ""},
                               {kIsoTime, "5550100", "", "", false, ""},
                               {kIsoTime, "NO ID SENT", "", "", false, ""},
                               {kIsoTime, "8005550123", "SALES", "Sales line", true, ""},
                           }));
}

// When and how a caller is announced, by what the line has taught: a line that has never sent a name
// announces a number at once; on one that has, a number waits for its name. A name that comes after
// its number was announced completes that caller, in the same call and within the block's longest
// wait: one sound, one log line (as written at the announcement), one listener message, one summary,
// and the banner with the name. Each row is one call after the listed steps: log.txt before the end
// of the call ("at once": once the modem has been quiet for a few characters' time, no ring, no
// block's wait), then the
// banner, the sound played last (the ring waves rotate, so a second unlisted caller would have
// played ring2.wav), the posts, the callers told to the listener and the summary at the call's end.
TEST(CallerIdLines, WhatTheLineHasTaughtDecidesWhenACallerIsAnnounced) {
    const std::string noIdLine = kTime + " NO ID SENT" + blanks(9) + "NO ID SENT" + blanks(1) + "\n";
    const std::string roeLine = kTime + blanks(20) + "5550199" + blanks(4) + "\n";
    const std::string roeNamedLine = kTime + blanks(20) + "5550199" + blanks(4) + "ROE RICHARD\n";
    struct Case {
        const char* name;
        bool namesSeen;
        std::vector<Step> steps;
        std::string log;  // right after the steps
        std::string displayName, displayInfo, wave;
        std::vector<WorkerCommand> posts;
        std::size_t told;
        std::string summary;  // after the call's end
    } cases[] = {
        {"number-only line: announced at once", false,
         {{Step::Ring}, {Step::Modem, "DATE = 0321\r\nTIME = 1405\r\nNMBR = 5550199\r\n"}, {Step::Silence}},
         roeLine, "5550199", "5550199", "ring1.wav", {CallerUpdate}, 1, "'" + kTime + "  5550199'"},
        {"number-only line, the number before the first ring: at once", false,
         {{Step::Modem, "NMBR = 5550199\r\n"}, {Step::Silence}},
         roeLine, "5550199", "5550199", "ring1.wav", {CallerUpdate}, 1, "'" + kTime + "  5550199'"},
        {"named line: the number waits for its name", true,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Wait, "700"}},
         "", "Ringvane", "Ringvane", "", {}, 0, ""},
        {"named line, number then name 700 ms later: one caller with both", true,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Wait, "700"}, {Step::Name, "ROE RICHARD"}},
         roeNamedLine, "5550199", "ROE RICHARD", "ring1.wav", {CallerUpdate}, 1,
         "'" + kTime + "  5550199 ROE RICHARD'"},
        {"number-only line, a name right behind the number: one caller with both", false,
         {{Step::Ring}, {Step::Modem, "NMBR = 5550199\r\nNAME = ROE RICHARD\r\n"}, {Step::Silence}},
         roeNamedLine, "5550199", "ROE RICHARD", "ring1.wav", {CallerUpdate}, 1,
         "'" + kTime + "  5550199 ROE RICHARD'"},
        {"a line's first name, 700 ms after its number: completes the caller", false,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Silence}, {Step::Wait, "700"},
          {Step::Name, "ROE RICHARD"}},
         roeLine, "5550199", "ROE RICHARD", "ring1.wav", {CallerUpdate, CallerUpdate}, 1,
         "'" + kTime + "  5550199 ROE RICHARD'"},
        {"a late reason for the name: nothing more", false,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Silence},
          {Step::Modem, "REASON FOR NO CALLER NAME: P\r\n"}, {Step::Silence}},
         roeLine, "5550199", "5550199", "ring1.wav", {CallerUpdate}, 1, "'" + kTime + "  5550199'"},
        {"a name after a ring is a caller of its own", false,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Silence}, {Step::Ring},
          {Step::Name, "ROE RICHARD"}, {Step::Silence}},
         roeLine + kTime + blanks(31) + "ROE RICHARD\n", "ROE RICHARD", "ROE RICHARD", "ring2.wav",
         {CallerUpdate, CallerUpdate}, 2,
         "'" + kTime + "  5550199''" + kTime + "  ROE RICHARD'"},
        {"a name later than the block's longest wait is a caller of its own", false,
         {{Step::Ring}, {Step::Number, "5550199"}, {Step::Silence}, {Step::Wait, "2100"},
          {Step::Name, "ROE RICHARD"}, {Step::Silence}},
         roeLine + kTime + blanks(31) + "ROE RICHARD\n", "ROE RICHARD", "ROE RICHARD", "ring2.wav",
         {CallerUpdate, CallerUpdate}, 2,
         "'" + kTime + "  5550199''" + kTime + "  ROE RICHARD'"},
        {"a number after a call announced without caller ID: announced too", true,
         {{Step::Ring}, {Step::Ring}, {Step::Number, "5550199"}, {Step::Silence}},
         noIdLine + roeLine, "5550199", "5550199", "ring1.wav",
         {CallerUpdate, ShowCallerPicture, CallerUpdate}, 2,
         "'" + kTime + "  NO ID SENT''" + kTime + "  5550199'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        pinWallClockForTesting(test::fixedMoment());
        test::FakeUiBridge ui;
        HeardCalls heard;
        AppState state;
        state.ui = &ui;
        state.callListener = &heard;
        state.flags.assign(flag::namesSeen, c.namesSeen);
        setText(state.ringWaves[state.ringWaveCount++], "ring1.wav");
        setText(state.ringWaves[state.ringWaveCount++], "ring2.wav");

        runSteps(state, c.steps);
        EXPECT_EQ(test::readFile(dir / "log.txt"), c.log);
        EXPECT_STREQ(state.displayName, c.displayName.c_str());
        EXPECT_STREQ(state.displayInfo, c.displayInfo.c_str());
        EXPECT_STREQ(state.lastWave, c.wave.c_str());
        EXPECT_EQ(ui.posted(), c.posts);
        EXPECT_EQ(heard.calls.size(), c.told);

        endCall(state);
        // The end adds nothing to a caller's line; a call that ended unannounced leaves an empty line.
        EXPECT_EQ(test::readFile(dir / "log.txt"), c.told > 0 ? c.log : c.log + "\n");
        EXPECT_EQ(std::string(state.pageText), c.summary);
    }
    pinWallClockForTesting(0);
}

// A modemless copy announces what another copy's modem took through its own directory, but the
// hang-up, the caller's program and the page belong to the copy that has the line; and nothing it
// announces is passed on again.
TEST_F(CallHandling, ACallFromAnotherCopyIsShownHereButNeverHungUpRunPagedOrPassedOn) {
    HeardCalls heard;
    state_.callListener = &heard;
    state_.modemless = true;
    NameEntry john = entry("John at home", "5550142", "", entry_flag::blockCall, {"door.wav"});
    setText(john.prgRun, "echo ran > ran.txt");
    commitEntry(state_.directory, john);
    addRingWaves({"ring.wav"});

    const CallRecord fromKitchen{"2026-12-16T15:40:02+01:00", "5550142", "DOE JOHN", "Doe, John", false, "kitchen"};
    announceCallFromAnotherCopy(state_, fromKitchen);
    EXPECT_STREQ(state_.lastWave, "door.wav");
    // The same caller again is another call, not a repetition within one.
    announceCallFromAnotherCopy(state_, fromKitchen);
    announceCallFromAnotherCopy(state_, {"t", "8005550123", "SALES", "Sales line", true, "kitchen"});
    EXPECT_STREQ(state_.lastWave, "ring.wav");
    announceCallFromAnotherCopy(state_, {"t", "", "", "", false, "kitchen"});
    state_.helpers.joinAll();
    endCall(state_);

    const std::string johnLine =
        kTime + " John at home" + blanks(7) + "5550142" + blanks(4) + "DOE JOHN [kitchen]\n";
    EXPECT_EQ(log(), johnLine + johnLine + kTime + blanks(20) +
                         "8005550123 SALES(Call Blocked) [kitchen]\n" + kTime + blanks(20) +
                         "NO ID SENT  [kitchen]\n");
    EXPECT_STREQ(state_.pageText, "");
    // The windows are told as for a call of this copy's modem: the banner (and with it the desktop
    // notification) for every caller, the picture for the listed one.
    EXPECT_EQ(ui_.posted(), (std::vector<WorkerCommand>{CallerUpdate, ShowCallerPicture, CallerUpdate,
                                              ShowCallerPicture, CallerUpdate, CallerUpdate}));
    EXPECT_EQ(heard.calls, std::vector<CallRecord>{});
    EXPECT_FALSE(std::filesystem::exists("ran.txt")) << "the caller's program ran";
}

// A received call is logged with the time its phone rang and the name of its line; one that rang
// too long ago is only logged, marked missed: no sound, nothing posted to the windows.
TEST_F(CallHandling, AReceivedCallIsLoggedWithItsRingTimeAndLineAndAMissedOneOnlyLogged) {
    state_.modemless = true;
    commitEntry(state_.directory, entry("John at home", "5550142", "", 0, {"door.wav"}));
    addRingWaves({"ring.wav"});
    CallRecord rang{
        "1995-12-15T09:30:59+00:00", "5550142", "DOE JOHN", "", false, "kitchen", "Home", "k:1"};
    rang.rangAt = test::fixedMoment() - 4 * 3600 - 33 * 60;  // 09:30 on the pinned day
    announceCallFromAnotherCopy(state_, rang);
    EXPECT_STREQ(state_.lastWave, "door.wav");
    EXPECT_STREQ(state_.displayTime, "12/15 09:30 ");
    const std::size_t posted = ui_.posted().size();

    CallRecord missed{
        "1995-12-14T23:59:00+00:00", "8005550123", "SALES", "", true, "kitchen", "Office", "k:2"};
    missed.rangAt = test::fixedMoment() - 14 * 3600 - 4 * 60 - 7;  // 23:59 the day before
    missed.missed = true;
    setText(state_.lastWave, "");
    announceCallFromAnotherCopy(state_, missed);
    state_.helpers.joinAll();
    EXPECT_STREQ(state_.lastWave, "") << "a missed call rang";
    EXPECT_EQ(ui_.posted().size(), posted) << "a missed call was shown";
    EXPECT_EQ(log(), "12/15 09:30 John at home" + blanks(7) + "5550142" + blanks(4) +
                         "DOE JOHN [Home]\n" + "12/14 23:59" + blanks(20) +
                         "8005550123 SALES(Call Blocked)(Missed Call) [Office]\n");
    EXPECT_EQ(state_.receivedCall, nullptr);
}

}  // namespace
}  // namespace rv
