#pragma once
// What the fuzz targets share: a private working directory, a silent sound device, and invariant
// checks that turn a quiet corruption into a crash libFuzzer can report.
//
// The monitor keeps its files (log.txt, errlog.txt, SETUP.INI) in its working directory, so each
// input runs inside a scratch directory made once per process. The fuzzer's own working directory
// is restored after every input: libFuzzer writes new corpus units and crash files through paths
// relative to it.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace rv::fuzz {

// Stops the run with a message when `ok` is false: libFuzzer reports the abort as a crash and keeps
// the input.
inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "ringvane fuzz: invariant broken: %s\n", what);
    std::abort();
}

// True when the field holds its terminating zero inside its capacity.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// The scratch directory: under /dev/shm when it can be written (memory, so the configuration
// writers' fsync costs nothing; on a disk it holds that target to a few hundred runs a second), else
// under $TMPDIR, else /tmp. Removed when the process ends normally.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = baseDir() + "/ringvane-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) fail("cannot create the scratch directory");
        path_ = tmpl;
        dirFd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        homeFd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0 || homeFd_ < 0) fail("cannot open the scratch or the working directory");
    }
    ~ScratchDir() {
        ::close(dirFd_);
        ::close(homeFd_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

    // Makes the scratch directory the working directory until the returned guard goes away.
    class Inside {
    public:
        explicit Inside(const ScratchDir& d) : d_(d) {
            if (::fchdir(d_.dirFd_) != 0) fail("cannot enter the scratch directory");
        }
        ~Inside() {
            if (::fchdir(d_.homeFd_) != 0) fail("cannot return to the working directory");
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        const ScratchDir& d_;
    };

    Inside enter() const { return Inside(*this); }

    // Empties a log file of the scratch directory; the monitor only ever appends to it.
    void truncateFile(const char* name) const {
        std::string p = path_ + "/" + name;
        ::truncate(p.c_str(), 0);
    }

private:
    static std::string baseDir() {
        if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
        if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return t;
        return "/tmp";
    }
    [[noreturn]] static void fail(const char* what) {
        std::perror(what);
        std::abort();
    }

    std::string path_;
    int dirFd_ = -1;
    int homeFd_ = -1;
};

// The one scratch directory of the process.
inline const ScratchDir& scratch() {
    static const ScratchDir dir;
    return dir;
}

// Points HOME at the scratch directory and routes ALSA's default device to the null plugin there,
// so that no sound can reach a real device. ALSA reads its configuration once, at its first use:
// call this before anything can play.
inline void silenceSound() {
    std::string rc = scratch().path() + "/.asoundrc";
    if (std::FILE* f = std::fopen(rc.c_str(), "w")) {
        std::fputs("pcm.!default {\n  type null\n}\n", f);
        std::fclose(f);
    }
    ::setenv("HOME", scratch().path().c_str(), 1);
}

// Time stamps in one fixed zone, so that an input behaves the same on every machine.
inline void fixTimeZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace rv::fuzz
