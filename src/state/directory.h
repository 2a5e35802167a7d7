#pragma once
// The caller directory: the entries of NAME.INI, in file order, at most 500.
//
// Threads: entries are added on the main thread (start-up, and the re-read command); the modem
// thread looks callers up and advances an entry's wave rotation during call handling.
//
// Sharing: a DirectoryTable is append-only while it is live. commitEntry stores the whole entry and
// only then publishes the new count (release); readers load the count (acquire) and never look past
// it, so a lookup never sees a half-written entry. A re-read builds a fresh table aside
// (beginDirectoryRebuild .. endDirectoryRebuild) and swaps it in under `mutex`; a lookup that is
// still running keeps the old table alive through its shared_ptr. `waveNext` is written only by the
// modem thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace rv {

inline constexpr int kMaxNames = 500;
inline constexpr int kMaxEntryWaves = 10;

namespace entry_flag {
inline constexpr uint8_t closePort = 1u << 0;
inline constexpr uint8_t blockCall = 1u << 1;
}  // namespace entry_flag

struct NameEntry {
    char name[25]{};
    char matchName[25]{};
    char phoneNumber[25]{};
    char waveFiles[kMaxEntryWaves][50]{};
    int32_t waveCount = 0;
    int32_t waveNext = 0;
    char bmpFile[50]{};
    char prgRun[100]{};
    uint8_t entryFlags = 0;
};

struct DirectoryTable {
    NameEntry entries[kMaxNames];
    std::atomic<int32_t> count{0};
};

struct CallerDirectory {
    // The live table. Swapped only under `mutex`; read through snapshot().
    std::shared_ptr<DirectoryTable> live = std::make_shared<DirectoryTable>();
    // Non-null while a re-read fills a table aside (main thread only).
    std::shared_ptr<DirectoryTable> building;
    mutable std::mutex mutex;

    std::shared_ptr<DirectoryTable> snapshot() const {
        std::lock_guard lock(mutex);
        return live;
    }
};

// Appends `entry` to the table being built, or to the live table; a full directory ignores it.
void commitEntry(CallerDirectory& dir, const NameEntry& entry);

// Number of entries of the live table.
int32_t nameCount(const CallerDirectory& dir);

// A re-read: entries committed between the two calls go to a fresh table, which then replaces the
// live one at once.
void beginDirectoryRebuild(CallerDirectory& dir);
void endDirectoryRebuild(CallerDirectory& dir);

// 0 when `pattern` and `number` match ('?' on either side matches any one byte; lengths must be
// equal), 1 otherwise.
int matchNumber(std::string_view pattern, std::string_view number);

// Index of the first entry whose phoneNumber matches, or -1.
int32_t findByNumber(const DirectoryTable& table, std::string_view number);

// Index of the first entry whose non-empty matchName occurs in `receivedName`, or -1.
int32_t findByName(const DirectoryTable& table, std::string_view receivedName);

// The wave to play for entry `index`, advancing its rotation. Empty when it has none.
std::string_view nextEntryWave(DirectoryTable& table, int32_t index);

}  // namespace rv
