#include "state/directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "state/text.h"

namespace rv {
namespace {

NameEntry entry(const char* name, const char* number, const char* match = "") {
    NameEntry e;
    setText(e.name, name);
    setText(e.phoneNumber, number);
    setText(e.matchName, match);
    return e;
}

TEST(NumberMatches, WildcardsOnBothSidesAndEqualLengths) {
    struct Case { const char* pattern; const char* number; bool matches; } cases[] = {
        {"555-01??", "555-0142", true},
        {"555-01??", "555-01??", true},
        {"555-01??", "555-014", false},
        {"555-01??", "555-01422", false},
        {"555-0142", "555-0?42", true},
        {"", "", true},
        {"", "5", false},
        {"abc", "ABC", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberMatches(c.pattern, c.number), c.matches) << c.pattern << " vs " << c.number;
}

TEST(Directory, LookupsFindFirstMatchingEntry) {
    CallerDirectory dir;
    commitEntry(dir, entry("Nobody", ""));
    commitEntry(dir, entry("John", "555????", "JOHN"));
    commitEntry(dir, entry("Second John", "5550142", "JOHN"));
    commitEntry(dir, entry("Zoe", "", "ZO\xC3\x8B"));  // ZOË
    auto table = dir.snapshot();
    EXPECT_EQ(findByNumber(*table, "5550142"), 1);
    EXPECT_EQ(findByNumber(*table, ""), 0);  // an entry without PhoneNumber matches only empty
    EXPECT_EQ(findByNumber(*table, "12"), -1);
    EXPECT_EQ(findByName(*table, "JOHN DOE"), 1);
    EXPECT_EQ(findByName(*table, "DOE JOHNNY"), 1);
    EXPECT_EQ(findByName(*table, "Doe John"), -1);  // case matters; empty MatchName never matches
    EXPECT_EQ(findByName(*table, "MRS ZO\xC3\x8B SMITH"), 3);
    EXPECT_EQ(findByName(*table, "MRS ZO\xC3\x8A SMITH"), -1);  // ZOÊ: one byte differs
}

// No limit: a directory of thousands of callers keeps every one, in order, and finds the last.
TEST(Directory, HoldsEveryEntry) {
    CallerDirectory dir;
    std::vector<NameEntry> entries;
    for (int i = 0; i < 5000; ++i) entries.push_back(entry(std::to_string(i).c_str(), std::to_string(i).c_str()));
    appendEntries(dir, entries);
    commitEntry(dir, entry("last", "", "LAST"));
    auto table = dir.snapshot();
    ASSERT_EQ(nameCount(dir), 5001);
    EXPECT_STREQ(table->entries[4999].name, "4999");
    EXPECT_STREQ(table->entries[5000].name, "last");
    EXPECT_EQ(findByNumber(*table, "4999"), 4999);
    EXPECT_EQ(findByName(*table, "THE LAST ONE"), 5000);
}

TEST(Directory, WaveRotationAndRestartAfterReread) {
    CallerDirectory dir;
    NameEntry e = entry("Smith", "1");
    for (const char* w : {"a.wav", "b.wav", "c.wav"}) setText(e.waveFiles[e.waveCount++], w);
    commitEntry(dir, e);
    commitEntry(dir, entry("Silent", "2"));
    auto table = dir.snapshot();
    std::string seen;
    for (int i = 0; i < 4; ++i) seen += std::string(nextEntryWave(*table, 0)) + " ";
    EXPECT_EQ(seen, "a.wav b.wav c.wav a.wav ");
    EXPECT_EQ(nextEntryWave(*table, 1), "");

    replaceEntries(dir, {e});
    EXPECT_EQ(nextEntryWave(*dir.snapshot(), 0), "a.wav");
    EXPECT_EQ(nameCount(dir), 1);
}

TEST(Directory, LookupDuringRereadSeesWholeEntries) {
    CallerDirectory dir;
    commitEntry(dir, entry("Old", "5550142"));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            auto table = dir.snapshot();
            int32_t i = findByNumber(*table, "5550142");
            if (i >= 0) {
                std::string name = table->entries[i].name;
                ASSERT_TRUE(name == "Old" || name == "New") << name;
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        std::vector<NameEntry> fresh(20, entry("Filler", "1"));
        fresh.push_back(entry("New", "5550142"));
        replaceEntries(dir, std::move(fresh));
    }
    done = true;
    reader.join();
    EXPECT_EQ(nameCount(dir), 21);
}

}  // namespace
}  // namespace rv
