// Writers of NAME.INI side by side: ringvane-import while the monitor runs and saves its names on
// exit, and two imports at once. Every entry any of them added, and every comment, is in the file
// at the end.

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace rv::e2e {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// `count` cards "Caller FIRST" .. with the numbers 555FIRST.., one each.
std::string cards(int first, int count) {
    // Each card uses one number for both name and phone: cards(1000, 300) runs from "Caller 1000"
    // with 5551000 to "Caller 1299" with 5551299. missingNumbers() rebuilds the same pair, so the
    // two must change together.
    std::string out;
    for (int i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        out += "BEGIN:VCARD\nVERSION:3.0\nFN:Caller " + n + "\nTEL:555" + n + "\nEND:VCARD\n";
    }
    return out;
}

std::unique_ptr<test::ChildProcess> startImport(const ProgramSite& site, const std::string& file,
                                                const std::string& output) {
    // The child works in site.work(), where site.write() puts the cards, so a bare file name is
    // enough. It is handed back still running: the caller decides when to wait, which lets two
    // imports overlap.
    return std::make_unique<test::ChildProcess>(
        test::programPath("ringvane-import"), std::vector<std::string>{file},
        test::ChildSetup{site.work(), site.environment(), site.home() / output, false});
}

// The numbers of `first` .. `first + count - 1` that NAME.INI's text does not list.
std::vector<int> missingNumbers(const std::string& names, int first, int count) {
    std::vector<int> missing;
    // Header and number must stand on adjoining lines, so an entry split by another writer's text
    // counts as missing. An entry written twice still counts as present.
    for (int i = first; i < first + count; ++i)
        if (names.find("[Caller " + std::to_string(i) + "]\nPhoneNumber\t\t= \"555" + std::to_string(i) + "\"") ==
            std::string::npos)
            missing.push_back(i);
    return missing;
}

const std::string kOwnNames =
    "; the family, typed by hand\n"
    "[DOE JOHN]\n"
    "PhoneNumber\t\t= \"5550142\"\n"
    "\n";

TEST(NameWriters, AnImportWhileTheMonitorRunsSurvivesItsExitWriteWithEveryComment) {
    ProgramSite site;
    site.write("SETUP.INI",
               "Port\t\t\t= \"./modem\"\nLockDir\t\t= \".\"\nModemInitString\t= \"AT\"\n"
               "SaveNamesOnExit\t= Enabled\n");
    site.write("NAME.INI", kOwnNames);
    site.write("new.vcf", cards(1000, 300));
    SimulatedModem modem(site);
    ASSERT_TRUE(modem.ready());
    Monitor monitor(site);
    // Waiting for the modem's setup bytes means the import changes NAME.INI under a monitor that
    // is already at work.
    ASSERT_TRUE(modem.waitForReceived(kInitBytes)) << monitor.output();

    auto import = startImport(site, "new.vcf", "import.out");
    ASSERT_EQ(import->waitForExit(kPatience), 0) << readFile(site.home() / "import.out");
    // The import has ended by now, so the monitor's save on exit comes last; it would lose the 300
    // new entries if it replaced the file with names read earlier.
    monitor.process().signal(SIGTERM);
    ASSERT_EQ(monitor.process().waitForExit(kPatience), 0) << monitor.output();

    const std::string names = readFile(site.work() / "NAME.INI");
    EXPECT_TRUE(names.starts_with(kOwnNames)) << names.substr(0, 400);
    EXPECT_EQ(missingNumbers(names, 1000, 300), std::vector<int>{});
    EXPECT_EQ(occurrences(names, "[DOE JOHN]"), 1) << "the monitor's own entry is not added again";
}

TEST(NameWriters, TwoImportsAtOnceKeepEveryEntryOfBoth) {
    ProgramSite site;
    site.write("NAME.INI", kOwnNames);
    site.write("a.vcf", cards(1000, 1000));
    site.write("b.vcf", cards(3000, 1000));

    // Both start before either is waited for, or they would simply run in turn. The ranges 1000 to
    // 1999 and 3000 to 3999 share no number, so a missing entry tells whose write was lost.
    auto first = startImport(site, "a.vcf", "a.out");
    auto second = startImport(site, "b.vcf", "b.out");
    EXPECT_EQ(first->waitForExit(kPatience), 0) << readFile(site.home() / "a.out");
    EXPECT_EQ(second->waitForExit(kPatience), 0) << readFile(site.home() / "b.out");

    const std::string names = readFile(site.work() / "NAME.INI");
    EXPECT_TRUE(names.starts_with(kOwnNames));
    EXPECT_EQ(missingNumbers(names, 1000, 1000), std::vector<int>{});
    EXPECT_EQ(missingNumbers(names, 3000, 1000), std::vector<int>{});
}

}  // namespace
}  // namespace rv::e2e
