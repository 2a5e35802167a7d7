#include "state/directory.h"

#include <cstring>

#include "state/text.h"

namespace rv {

namespace {

template <std::size_t N>
LookupKey keyOf(const char (&field)[N]) {
    LookupKey key;
    std::string_view text = textOf(field);
    key.size = static_cast<uint8_t>(text.size() < sizeof key.text ? text.size() : sizeof key.text);
    std::memcpy(key.text, text.data(), key.size);
    return key;
}

}  // namespace

uint64_t byteSignature(std::string_view text) {
    uint64_t bits = 0;
    for (char c : text) bits |= uint64_t{1} << (static_cast<unsigned char>(c) & 63u);
    return bits;
}

void replaceEntries(CallerDirectory& dir, std::vector<NameEntry> entries) {
    auto table = std::make_shared<DirectoryTable>();
    table->entries = std::move(entries);
    table->numbers.reserve(table->entries.size());
    table->matchNames.reserve(table->entries.size());
    table->matchSignatures.reserve(table->entries.size());
    for (const NameEntry& e : table->entries) {
        table->numbers.push_back(keyOf(e.phoneNumber));
        table->matchNames.push_back(keyOf(e.matchName));
        table->matchSignatures.push_back(byteSignature(table->matchNames.back().view()));
    }
    {
        std::lock_guard lock(dir.mutex);
        dir.live.swap(table);
    }
    // The old table goes here, outside the lock, unless a lookup still holds it.
}

void appendEntries(CallerDirectory& dir, std::vector<NameEntry> added) {
    if (added.empty()) return;
    auto live = dir.snapshot();
    if (!live->entries.empty()) added.insert(added.begin(), live->entries.begin(), live->entries.end());
    replaceEntries(dir, std::move(added));
}

void commitEntry(CallerDirectory& dir, const NameEntry& entry) { appendEntries(dir, {entry}); }

int32_t nameCount(const CallerDirectory& dir) { return static_cast<int32_t>(dir.snapshot()->entries.size()); }

bool numberMatches(std::string_view pattern, std::string_view number) {
    if (pattern.size() != number.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '?' || number[i] == '?') continue;
        if (pattern[i] != number[i]) return false;
    }
    return true;
}

int32_t findByNumber(const DirectoryTable& table, std::string_view number) {
    const std::size_t n = table.numbers.size();
    for (std::size_t i = 0; i < n; ++i)
        if (numberMatches(table.numbers[i].view(), number)) return static_cast<int32_t>(i);
    return -1;
}

int32_t findByName(const DirectoryTable& table, std::string_view receivedName) {
    const uint64_t outside = ~byteSignature(receivedName);
    const std::size_t n = table.matchNames.size();
    for (std::size_t i = 0; i < n; ++i) {
        if ((table.matchSignatures[i] & outside) != 0) continue;
        std::string_view match = table.matchNames[i].view();
        if (!match.empty() && receivedName.find(match) != std::string_view::npos) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string_view nextEntryWave(DirectoryTable& table, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.entries.size()) return {};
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
