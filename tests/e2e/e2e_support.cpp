/*
 * Starts the simulator and the monitor in one set of temporary folders and reads back what they
 * leave there. The programs and the tests meet mainly through files: the simulator's link and
 * record, and each program's captured output. A ProgramSite comes first and must outlive its
 * SimulatedModem, which keeps a reference to it. The free functions at the end build test sounds
 * and time stamps and search the text read back.
 */
#include "e2e/e2e_support.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <sstream>

#include "script.h"

namespace rv::e2e {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;
constexpr int kChannels = 2;

}  // namespace

ProgramSite::ProgramSite() {
    ::chmod(runtime().c_str(), 0700);
    test::writeFile(home() / ".asoundrc", test::fileSinkAsoundrc(sink()));
}

// No session bus either: the calls' notifications find no server, which must change nothing (and a
// developer's own desktop gets none of them).
std::vector<std::string> ProgramSite::environment() const {
    return test::environmentWith({"QT_QPA_PLATFORM=offscreen", "HOME=" + home().string(),
                                  "XDG_RUNTIME_DIR=" + runtime().string(), "TZ=UTC"},
                                 {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"});
}

void ProgramSite::write(const std::string& name, const std::string& content) const {
    fs::create_directories((work() / name).parent_path());
    test::writeFile(work() / name, content);
}

SimulatedModem::SimulatedModem(const ProgramSite& site, const std::vector<std::string>& options)
    : site_(site), record_(site.home() / "modem.rec") {
    std::vector<std::string> args(options);
    args.insert(args.end(), {"--link", (site.work() / "modem").string(), "--record", record_.string()});
    test::ChildSetup setup;
    setup.workDir = site.work();
    setup.environment = site.environment();
    setup.output = site.home() / "modemsim.out";
    // play() and the destructor send their commands through this pipe.
    setup.inputPipe = true;
    process_ = std::make_unique<test::ChildProcess>(test::programPath("ringvane-modemsim"), args, setup);
    // The link's appearance is the sign that the simulator is up. A failed start skips the wait
    // and leaves ready_ false, so callers check ready() first.
    ready_ = process_->started() &&
             test::waitUntil(kPatience, [&] { return fs::is_symlink(site.work() / "modem"); });
}

SimulatedModem::~SimulatedModem() {
    process_->send("quit\n");
    process_->waitForExit(kPatience);
}

bool SimulatedModem::play(const std::string& name) { return process_->send("call " + fixture(name).string() + "\n"); }

std::string SimulatedModem::received() const {
    // One line per read: the milliseconds, a blank, the bytes with escapes.
    std::istringstream lines(test::readFile(record_));
    std::string bytes;
    for (std::string line; std::getline(lines, line);) {
        // Only the first blank separates, so blanks among the bytes survive. Joining the reads
        // lets a search match text that arrived in pieces: "12 A" and "15 T\r" give AT and a
        // carriage return.
        std::size_t blank = line.find(' ');
        if (blank != std::string::npos) bytes += sim::decodeEscapes(std::string_view(line).substr(blank + 1));
    }
    return bytes;
}

bool SimulatedModem::waitForReceived(std::string_view text, int times) const {
    // Each poll counts from the simulator's start, so waiting for a second initialisation takes
    // times = 2.
    return test::waitUntil(kPatience, [&] { return occurrences(received(), text) >= times; });
}

fs::path SimulatedModem::device() const {
    std::error_code ec;
    fs::path target = fs::read_symlink(site_.work() / "modem", ec);
    return ec ? fs::path() : target;
}

// outputFile_ is declared before process_ and so is set by the time process_ is built from it.
Monitor::Monitor(const ProgramSite& site, const std::vector<std::string>& args)
    : outputFile_(site.home() / "ringvane.out"),
      process_(test::programPath("ringvane"), args,
               test::ChildSetup{site.work(), site.environment(), outputFile_, false}) {}

std::string Monitor::output() const { return test::readFile(outputFile_); }

fs::path fixture(const std::string& name) { return fs::path(RINGVANE_FIXTURES) / "e2e" / name; }

std::vector<int16_t> samples(int frames, int seed) {
    std::vector<int16_t> s(static_cast<std::size_t>(frames) * kChannels);
    // The cast wraps to 16 bits: with seed 1 the values start at 1000 - 32768 = -31768 and rise by
    // 39.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>((i * (37 + 2 * seed) + 1000 * seed) % 65536 - 32768);
    return s;
}

bool writeWave(const fs::path& path, const std::vector<int16_t>& samples) {
    return test::writeWave(path, samples, kRate, kChannels);
}

std::vector<std::string> stampsBetween(const char* layout, std::time_t from, std::time_t to) {
    std::vector<std::string> stamps;
    // Rounding down to the minute keeps a short span from missing one: from 179 to 181 gives 120
    // and 180, where steps from 179 would skip the second minute.
    for (std::time_t t = from - from % 60; t <= to; t += 60) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char buf[64];
        std::size_t n = std::strftime(buf, sizeof buf, layout, &tm);
        stamps.emplace_back(buf, n);
    }
    return stamps;
}

std::string stampOf(std::string_view text, const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates)
        if (text.starts_with(c)) return c;
    return candidates.empty() ? std::string() : candidates.front();
}

std::string readable(std::string_view bytes) { return sim::encodeEscapes(bytes); }

int occurrences(std::string_view in, std::string_view text) {
    int n = 0;
    // Matches don't overlap: "aa" occurs twice in "aaaa". The text must not be empty, as the
    // search advances by its length.
    for (std::size_t at = in.find(text); at != std::string_view::npos; at = in.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace rv::e2e
