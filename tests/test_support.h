#pragma once
// Small helpers shared by the tests: a temporary working directory, whole-file reads and writes.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace rv::test {

// Makes a fresh directory and, unless told not to, makes it the working directory for the test's
// lifetime (the monitor keeps all its files in its working directory).
class TempDir {
public:
    explicit TempDir(bool enter = true) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ringvane-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        if (enter) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TempDir() {
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// `text` with every line end a CR LF, as a file saved on another system has them.
inline std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Waits up to `limit` for `condition`, looking every 10 ms; the condition's last value.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The name of each thread of process `pid` (/proc/PID/task/TID/comm) by its thread id; the main
// thread's id is the pid.
inline std::map<pid_t, std::string> threadNames(pid_t pid) {
    std::map<pid_t, std::string> names;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = readFile(task.path() / "comm");
        if (name.empty()) continue;  // ended meanwhile
        if (name.back() == '\n') name.pop_back();
        names[static_cast<pid_t>(std::stol(task.path().filename().string()))] = name;
    }
    return names;
}

// An .asoundrc whose default device is ALSA's file plugin over the null device: what is played lands
// in `sink` as raw frames. With `appending`, through a pipe to cat, so that each opening of the
// device adds to the file (the plain file plugin starts it again).
inline std::string fileSinkAsoundrc(const std::filesystem::path& sink, bool appending = false) {
    const std::string file = appending ? "| cat >> '" + sink.string() + "'" : sink.string();
    return "pcm.!default {\n"
           "  type file\n"
           "  slave.pcm \"null\"\n"
           "  file \"" + file + "\"\n"
           "  format \"raw\"\n"
           "}\n";
}

// The sound sink of a test process that plays sounds itself: HOME becomes a fresh folder whose
// .asoundrc is fileSinkAsoundrc(folder / "sink.raw", appending). ALSA reads its configuration once
// per process, so the first call, before any sound, makes it; later calls return the same folder.
inline const std::filesystem::path& soundSinkHome(bool appending = false) {
    static const std::filesystem::path home = [appending] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ringvane-sound-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::filesystem::path dir = tmpl;
        writeFile(dir / ".asoundrc", fileSinkAsoundrc(dir / "sink.raw", appending));
        setenv("HOME", dir.c_str(), 1);
        return dir;
    }();
    return home;
}

// A fixed moment for time stamps: Friday 15 December 1995, 14:03:07 in the zone UTC.
inline std::time_t fixedMoment() {
    setenv("TZ", "UTC", 1);
    tzset();
    return 819036187;
}

}  // namespace rv::test
