#pragma once
// SETUP.INI texts for the tests, in the layout the SETUP.INI writer gives them: the file a monitor
// that read no configuration file writes (tests/fixtures/config/setup_start.ini), with the values a
// test changes. A test then says only what its file holds that a fresh monitor's does not.

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace rv::test {

struct SetupValue {
    std::string key;    // as the file spells it
    std::string value;  // the text after "= "
};

// The settings of an example site: its windows placed, a ZyXel modem on COM1 at 1200 baud, 8 data
// bits, pages logged.
inline const std::vector<SetupValue> kExampleSite = {
    {"MainWinPosition", "120 300 640 200 Open"},
    {"ViewWinPosition", "780 300 320 240 Open"},
    {"ModemType", "ZyXel"},
    {"ModemInitString", "\"AT\""},
    {"Port", "\"COM1\""},
    {"Baud", "1200"},
    {"DataBits", "8"},
    {"PagerLogging", "Enabled"},
};

// The week the example site pages by: the text cleared on Sunday night, a page at 8:05 on weekdays,
// pages at once on Monday and Tuesday evenings.
inline const std::vector<SetupValue> kExampleWeek = {
    {"PageClear", "Sunday 0:00"},
    {"PageTime", "Monday 8:05"},
    {"PageFromTo", "Monday 18:00 23:30"},
    {"PageFromTo", "Tuesday 18:00 23:30"},
};

// The groups' values one after the other; in setupFile a later value of a key replaces an earlier.
inline std::vector<SetupValue> joined(std::initializer_list<std::vector<SetupValue>> groups) {
    std::vector<SetupValue> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

// The start-up file with the value of each key in `values` replaced. A key the file does not hold is
// a list line and goes where the writer puts its list, in the order given: PageTime, PageClear and
// PageFromTo after PageDelay, RingWav after PageWho. The list keys are 7 to 14 characters long, which
// the writer follows with two tabs.
inline std::string setupFile(const std::vector<SetupValue>& values = {}) {
    std::string file = readFile(std::filesystem::path(RINGVANE_FIXTURES) / "config" / "setup_start.ini");
    std::string schedule, ringWaves;
    for (const SetupValue& v : values) {
        const std::size_t line = file.find(v.key + '\t');
        if (line == 0 || (line != std::string::npos && file[line - 1] == '\n')) {
            const std::size_t from = file.find("= ", line) + 2;
            file.replace(from, file.find('\n', from) - from, v.value);
        } else if (v.key == "PageTime" || v.key == "PageClear" || v.key == "PageFromTo") {
            schedule += v.key + "\t\t= " + v.value + "\n";
        } else if (v.key == "RingWav") {
            ringWaves += v.key + "\t\t= " + v.value + "\n";
        } else {
            throw std::invalid_argument("SETUP.INI holds no key " + v.key);
        }
    }
    // PageWho comes after PageDelay: the later insertion first.
    file.insert(file.find('\n', file.find("\nPageWho\t") + 1) + 1, ringWaves);
    file.insert(file.find('\n', file.find("\nPageDelay\t") + 1) + 1, schedule);
    return file;
}

}  // namespace rv::test
