// startup_time: from the start of the monitor to its main window on screen.
//
//   startup_time [--ringvane PATH] [--runs N] [--wave-ms MS]
//
// Each run starts the probed monitor (build/bench/ringvane-probed) in a fresh session with the
// simulated modem attached and, in SETUP.INI, a first ring wave of --wave-ms (default 3000 ms): the
// sound the modem thread plays before it initialises the modem, so the slow things of a start-up
// are all there. Two moments are taken, from the moment just before the process is spawned:
// - shown: the probe's first report, the banner of the main window painted and flushed (with the
//   offscreen platform, into the window's backing store);
// - caller-ID on: the simulated modem received "AT #CID=1", the end of the first initialisation.
// The run ends once caller-ID is on; the next starts in a fresh session.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "monitor_session.h"

namespace {

using rv::bench::Clock;
using rv::bench::ms;
using rv::bench::percentile;

struct Options {
    std::string program = RINGVANE_PROBED_PROGRAM;
    int runs = 10;
    int waveMs = 3000;
};

bool parseOptions(int argc, char** argv, Options& o) {
    return rv::bench::parseDriverOptions(argc, argv, o.program, {{"--runs", &o.runs, 1}, {"--wave-ms", &o.waveMs, 0}});
}

void printRow(const char* name, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-28s none\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-28s %5zu %9.1f %9.1f %9.1f\n", name, v.size(), v.front(), percentile(v, 0.5), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::cerr << "usage: startup_time [--ringvane PATH] [--runs N] [--wave-ms MS]\n";
        return 2;
    }
    rv::bench::SessionSetup setup;
    if (o.waveMs > 0) {
        setup.setupLines = "RingWav\t\t= \"first.wav\"\n";
        setup.files = {{"wav/first.wav", rv::bench::silentWave(o.waveMs)}};
    }
    std::vector<double> shown, callerId;
    for (int run = 0; run < o.runs; ++run) {
        rv::bench::MonitorSession session(o.program, setup);
        std::string error;
        if (!session.start(error)) {
            std::cerr << "startup_time: " << error << "\n";
            return 1;
        }
        const Clock::time_point now = Clock::now();
        rv::sim::ModemSim& modem = session.modem();
        const auto commands = modem.commands();
        for (const rv::sim::Command& c : commands) {
            if (c.text != "AT #CID=1") continue;
            callerId.push_back(ms(now - std::chrono::milliseconds(modem.nowMs() - c.ms) - session.spawnedAt()));
            break;
        }
        const auto paints = session.paints();
        if (!paints.empty()) shown.push_back(ms(paints.front().at - session.spawnedAt()));
    }
    std::printf("program             %s\n", o.program.c_str());
    std::printf("runs                %d, first ring wave %d ms\n\n", o.runs, o.waveMs);
    std::printf("%-28s %5s %9s %9s %9s\n", "from the spawn to", "runs", "min ms", "median ms", "max ms");
    printRow("main window shown", shown);
    printRow("caller-ID on", callerId);
    if (shown.empty()) std::printf("\nno paint reports: the program has no probe\n");
    return 0;
}
