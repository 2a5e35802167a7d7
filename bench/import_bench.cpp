// The contacts import of a large address book, end to end: writes a vCard file of --cards cards
// (100,000 unless told) and the 500-entry NAME.INI of bench_data.h into a fresh folder, runs the real
// ringvane-import there twice (the second time every number is listed already, in a NAME.INI of
// 100,000 entries more), and prints each run's wall time, CPU time and peak resident memory (the
// child's ru_maxrss from wait4), with its report's last line. It passes or fails on no figure; it
// only says when an import did not add what the cards hold.
//
//   import_bench [--import PATH] [--cards N]
//
// The cards: vCard 3.0, each with FN, N and one mobile number; every tenth has a second (work)
// number, every hundredth a number NAME.INI already lists (reported, not added), every thousandth
// a 1x1 PNG photo (saved as a BMP file).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

// Writes the cards; answers how many entries they should add.
long writeCards(const fs::path& file, long cards) {
    std::ofstream out(file, std::ios::binary);
    long expected = 0;
    char number[32];
    for (long i = 0; i < cards; ++i) {
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        out << "FN:Contact " << i << "\r\nN:" << i << ";Contact;;;\r\n";
        if (i % 100 == 99) {
            std::snprintf(number, sizeof number, "555-%04ld", i / 100 % rv::bench::kNameIniEntries);
            out << "TEL;TYPE=HOME:" << number << "\r\n";  // listed in NAME.INI already
        } else {
            std::snprintf(number, sizeof number, "(612) %03ld-%04ld", i / 10000, i % 10000);
            out << "TEL;TYPE=CELL:" << number << "\r\n";
            ++expected;
        }
        if (i % 10 == 0) {
            std::snprintf(number, sizeof number, "+1 (713) %03ld-%04ld", i / 10000, i % 10000);
            out << "TEL;TYPE=WORK:" << number << "\r\n";
            ++expected;
        }
        if (i % 1000 == 0) out << "PHOTO;ENCODING=b;TYPE=PNG:" << kPng << "\r\n";
        out << "END:VCARD\r\n";
    }
    return expected;
}

std::string lastLine(const fs::path& file, long& lines) {
    std::ifstream in(file);
    std::string line, last;
    lines = 0;
    while (std::getline(in, line)) {
        last = line;
        ++lines;
    }
    return last;
}

struct Run {
    int status = -1;
    double wall = 0;
    rusage usage{};
    long lines = 0;
    std::string last;
};

// Runs `program` on contacts.vcf in `folder`, its report into report.txt.
Run importCards(std::string program, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "report.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char file[] = "contacts.vcf";
    char* args[] = {program.data(), file, nullptr};
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        std::exit(1);
    }
    int status = 0;
    wait4(pid, &status, 0, &run.usage);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.last = lastLine(folder / "report.txt", run.lines);
    return run;
}

void print(const char* what, const Run& run) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    std::printf("%-34s %6d %8.2f %8.2f %8.2f %12ld  %ld, %s\n", what, run.status, run.wall, seconds(run.usage.ru_utime),
                seconds(run.usage.ru_stime), run.usage.ru_maxrss, run.lines, run.last.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = RINGVANE_IMPORT_PROGRAM;
    long cards = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--import") == 0) program = argv[i + 1];
        else if (std::strcmp(argv[i], "--cards") == 0) cards = std::atol(argv[i + 1]);
    }
    char folderName[] = "/tmp/ringvane-import-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderName;
    const long expected = writeCards(folder / "contacts.vcf", cards);
    std::ofstream(folder / "NAME.INI") << rv::bench::nameIni(rv::bench::kNameIniEntries);

    std::printf("program             %s\n", program.c_str());
    std::printf("cards               %ld (%.1f MB), %ld entries to add\n", cards,
                static_cast<double>(fs::file_size(folder / "contacts.vcf")) / 1e6, expected);
    std::printf("\n%-34s %6s %8s %8s %8s %12s  %s\n", "run", "exit", "wall s", "user s", "sys s", "peak kB",
                "report: lines, last line");
    const Run first = importCards(program, folder);
    print("into 500 entries", first);
    const Run again = importCards(program, folder);
    print(("again, into " + std::to_string(rv::bench::kNameIniEntries + expected) + " entries").c_str(), again);
    const std::string want = std::to_string(expected) + " entries added to NAME.INI";
    if (first.last != want) std::printf("NOT AS EXPECTED: the first run should say \"%s\"\n", want.c_str());
    if (again.last != "Nothing added; NAME.INI is unchanged")
        std::printf("NOT AS EXPECTED: the second run should add nothing\n");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
