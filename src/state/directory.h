#pragma once
// The caller directory: the entries of NAME.INI, in file order, as many as the file has.
//
// Threads: tables are made on the main thread (start-up, and the re-read command); the modem thread
// looks callers up and advances an entry's wave rotation during call handling.
//
// Sharing: a live DirectoryTable never changes its list of entries. The reader builds the entries of
// a file aside and publishes them as a new table, swapped in under `mutex`; a lookup takes the live
// table with snapshot() and holds it through its shared_ptr for the whole call, so it never sees a
// half-written entry and a re-read cannot pull an entry away from it. `waveNext` is written only by
// the modem thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace rv {

inline constexpr int kMaxEntryWaves = 10;
// An entry's name holds up to 99 bytes, as much as the banner's name line (AppState::displayName), so
// a name the directory holds is shown whole. Only the name: the texts a lookup compares keep their
// 24 bytes.
inline constexpr std::size_t kEntryNameCapacity = 100;

namespace entry_flag {
inline constexpr uint8_t closePort = 1u << 0;
inline constexpr uint8_t blockCall = 1u << 1;
}  // namespace entry_flag

struct NameEntry {
    char name[kEntryNameCapacity]{};
    char matchName[25]{};
    char phoneNumber[25]{};
    char waveFiles[kMaxEntryWaves][50]{};
    int32_t waveCount = 0;
    int32_t waveNext = 0;
    char bmpFile[50]{};
    char prgRun[100]{};
    uint8_t entryFlags = 0;
};

// A text a lookup compares, packed: the lookups scan these instead of the entries, so a scan of a
// long directory reads a few bytes per entry rather than a whole entry.
struct LookupKey {
    char text[sizeof(NameEntry::phoneNumber) - 1];
    uint8_t size = 0;
    std::string_view view() const { return {text, size}; }
};
static_assert(sizeof(NameEntry::matchName) == sizeof(NameEntry::phoneNumber), "one key size serves both");

// The byte values a text holds, folded to one bit per value modulo 64: a text can occur in another
// only when its bits are among the other's, which rules most entries out with one test.
uint64_t byteSignature(std::string_view text);

// Made once, by replaceEntries or appendEntries, and then only read; `numbers[i]`, `matchNames[i]`
// and `matchSignatures[i]` describe entries[i]'s phoneNumber and matchName.
struct DirectoryTable {
    std::vector<NameEntry> entries;
    std::vector<LookupKey> numbers;
    std::vector<LookupKey> matchNames;
    std::vector<uint64_t> matchSignatures;
};

struct CallerDirectory {
    // The live table. Swapped only under `mutex`; read through snapshot().
    std::shared_ptr<DirectoryTable> live = std::make_shared<DirectoryTable>();
    mutable std::mutex mutex;

    std::shared_ptr<DirectoryTable> snapshot() const {
        std::lock_guard lock(mutex);
        return live;
    }
};

// Makes `entries` the whole directory (a re-read).
void replaceEntries(CallerDirectory& dir, std::vector<NameEntry> entries);

// Publishes a table of the live entries followed by `added`. The live entries are copied, and the
// modem thread may be advancing their wave rotation: for start-up, before the worker threads run.
void appendEntries(CallerDirectory& dir, std::vector<NameEntry> added);

// appendEntries with one entry.
void commitEntry(CallerDirectory& dir, const NameEntry& entry);

// Number of entries of the live table.
int32_t nameCount(const CallerDirectory& dir);

// True when `pattern` and `number` match: '?' on either side matches any one byte, and the lengths
// are equal.
bool numberMatches(std::string_view pattern, std::string_view number);

// Index of the first entry whose phoneNumber matches, or -1.
int32_t findByNumber(const DirectoryTable& table, std::string_view number);

// Index of the first entry whose non-empty matchName occurs in `receivedName`, or -1.
int32_t findByName(const DirectoryTable& table, std::string_view receivedName);

// The wave to play for entry `index`, advancing its rotation. Empty when it has none.
std::string_view nextEntryWave(DirectoryTable& table, int32_t index);

}  // namespace rv
