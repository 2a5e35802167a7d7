#pragma once
// SETUP.INI texts for the tests, in the layout the SETUP.INI writer gives them: the file a monitor
// that read no configuration file writes (tests/fixtures/config/setup_start.ini), with the values a
// test changes. A test then says only what its file holds that a fresh monitor's does not.

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace rv::test {

struct SetupValue {
    std::string key;    // as the file spells it
    std::string value;  // the text after "= "
};

// The start-up file with the value of each key in `values` replaced. A key the file does not hold is
// a list line and goes where the writer puts its list, in the order given: PageTime, PageClear and
// PageFromTo after PageDelay, RingWav after PageWho. The list keys are 7 to 14 characters long, which
// the writer follows with two tabs.
inline std::string setupFile(std::initializer_list<SetupValue> values = {}) {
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
