#include "state/directory.h"

#include "state/text.h"

namespace rv {

void commitEntry(CallerDirectory& dir, const NameEntry& entry) {
    DirectoryTable& table = dir.building ? *dir.building : *dir.live;
    int32_t n = table.count.load(std::memory_order_relaxed);  // only this thread raises it
    if (n >= kMaxNames) return;
    table.entries[n] = entry;
    table.count.store(n + 1, std::memory_order_release);
}

int32_t nameCount(const CallerDirectory& dir) {
    return dir.snapshot()->count.load(std::memory_order_acquire);
}

void beginDirectoryRebuild(CallerDirectory& dir) { dir.building = std::make_shared<DirectoryTable>(); }

void endDirectoryRebuild(CallerDirectory& dir) {
    if (!dir.building) return;
    std::lock_guard lock(dir.mutex);
    dir.live = std::move(dir.building);
    dir.building.reset();
}

int matchNumber(std::string_view pattern, std::string_view number) {
    if (pattern.size() != number.size()) return 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '?' || number[i] == '?') continue;
        if (pattern[i] != number[i]) return 1;
    }
    return 0;
}

int32_t findByNumber(const DirectoryTable& table, std::string_view number) {
    int32_t n = table.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i)
        if (matchNumber(textOf(table.entries[i].phoneNumber), number) == 0) return i;
    return -1;
}

int32_t findByName(const DirectoryTable& table, std::string_view receivedName) {
    int32_t n = table.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i) {
        std::string_view match = textOf(table.entries[i].matchName);
        if (!match.empty() && receivedName.find(match) != std::string_view::npos) return i;
    }
    return -1;
}

std::string_view nextEntryWave(DirectoryTable& table, int32_t index) {
    if (index < 0 || index >= table.count.load(std::memory_order_acquire)) return {};
    NameEntry& e = table.entries[index];
    if (e.waveCount <= 0) {
        e.waveNext = 0;
        return {};
    }
    int32_t at = (e.waveNext >= 0 && e.waveNext < kMaxEntryWaves) ? e.waveNext : 0;
    std::string_view wave = textOf(e.waveFiles[at]);
    e.waveNext = (at + 1 < e.waveCount) ? at + 1 : 0;
    return wave;
}

}  // namespace rv
