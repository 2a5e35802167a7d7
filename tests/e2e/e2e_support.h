#pragma once
// The surroundings of one end-to-end run of the real programs.
//
// A ProgramSite is three fresh folders: the monitor's working directory, a HOME whose .asoundrc
// sends ALSA's default PCM to the file plugin (so every sound the monitor plays lands, frame for
// frame, in sink.raw), and a 0700 runtime folder for the sockets. SimulatedModem runs
// ringvane-modemsim with its link in the working directory (Port = "./modem") and its record of
// every byte it received in HOME; Monitor runs build/ringvane offscreen in the working directory.
// Both are ended by their destructors, so a failed assertion leaves nothing running.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "test_support.h"
#include "wave_file.h"

namespace rv::e2e {

using namespace std::chrono_literals;

// What the monitor sends to initialise the simulated modem with ModemInitString = "AT": a carriage
// return and "AT", the init string, and the first caller-ID command, which the simulator accepts.
inline constexpr std::string_view kInitBytes = "\rAT\rAT\rAT #CID=1\r";

// Long enough for anything the programs owe short of a call's end; only a fault makes a test wait
// this long.
inline constexpr auto kPatience = 20s;

class ProgramSite {
public:
    ProgramSite();

    const std::filesystem::path& work() const { return work_.path(); }
    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& runtime() const { return runtime_.path(); }
    std::filesystem::path sink() const { return home() / "sink.raw"; }
    std::filesystem::path socket(const char* name) const { return runtime() / name; }

    // The environment of every program of the run: offscreen, this HOME and runtime folder, UTC.
    std::vector<std::string> environment() const;

    // Writes a file into the working directory (folders made as needed).
    void write(const std::string& name, const std::string& content) const;

private:
    test::TempDir work_{false};
    test::TempDir home_{false};
    test::TempDir runtime_{false};
};

class SimulatedModem {
public:
    // Starts the simulator; `options` come before the link, e.g. {"--echo"}.
    explicit SimulatedModem(const ProgramSite& site, const std::vector<std::string>& options = {});
    ~SimulatedModem();

    bool ready() const { return ready_; }
    // Plays a call script of tests/fixtures/e2e.
    bool play(const std::string& fixture);
    // Every byte the simulator has received, in order, from its record file.
    std::string received() const;
    // Waits until `text` has been received `times` times in all.
    bool waitForReceived(std::string_view text, int times = 1) const;
    // The device the link points at.
    std::filesystem::path device() const;

private:
    const ProgramSite& site_;
    std::filesystem::path record_;
    std::unique_ptr<test::ChildProcess> process_;
    bool ready_ = false;
};

class Monitor {
public:
    Monitor(const ProgramSite& site, const std::vector<std::string>& args = {});

    test::ChildProcess& process() { return process_; }
    // The monitor's own output (Qt's and ALSA's messages), for failure messages.
    std::string output() const;

private:
    std::filesystem::path outputFile_;
    test::ChildProcess process_;
};

// The path of a file of tests/fixtures/e2e.
std::filesystem::path fixture(const std::string& name);

// Interleaved 16-bit stereo samples at 22050 Hz that differ from frame to frame; `seed` makes two
// sounds differ from each other.
std::vector<int16_t> samples(int frames, int seed);
// Writes them as a 16-bit PCM wave file; false when libsndfile refuses.
bool writeWave(const std::filesystem::path& path, const std::vector<int16_t>& samples);
using test::asBytes;

// The stamp of a call's line in log.txt, and of a page note (log/log.h logStamp and the blank after
// it), as a strftime layout; UTC, as the monitor runs with TZ=UTC.
inline constexpr const char* kLogStamp = "%m/%d %H:%M ";

// The time stamps (strftime `layout`, UTC) of every minute from `from` to `to`.
std::vector<std::string> stampsBetween(const char* layout, std::time_t from, std::time_t to);
// The stamp of `candidates` that `text` starts with; else the first, so that a comparison built on it
// fails showing a whole expected line.
std::string stampOf(std::string_view text, const std::vector<std::string>& candidates);

// Bytes in the readable form of the simulator's record (\r, \n, \xHH), for failure messages.
std::string readable(std::string_view bytes);

// The number of times `text` occurs in `in`.
int occurrences(std::string_view in, std::string_view text);

}  // namespace rv::e2e
