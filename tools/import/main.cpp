// ringvane-import FILE...: adds every telephone number of the vCards in FILE... to the NAME.INI of
// the working directory (the monitor's working folder), pictures into its bmp/ folder, and prints the
// report, one line per entry added and per problem. The line's country comes from SETUP.INI
// (ImportCountryCode, ImportNationalPrefix). Exit status: 0 when NAME.INI was written or nothing
// needed adding, 1 when NAME.INI could not be read whole or written (another writer kept it locked
// for 10 s included), 2 for a wrong command line.
// A running monitor sees the new entries after File > Re-read NAME.INI file.

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "contacts/vcard_import.h"
#include "state/app_state.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(argc < 2 ? stderr : stdout,
                     "usage: ringvane-import FILE...\n"
                     "Adds the telephone numbers of the vCard files FILE... to NAME.INI in the working directory.\n");
        return argc < 2 ? 2 : 0;
    }
    // Qt finds its image plugins (JPEG) through the application object.
    QCoreApplication app(argc, argv);

    rv::AppState setup;
    rv::readConfigFile(setup, rv::kSetupFile);  // a missing SETUP.INI leaves the start-up values
    const std::vector<std::string> files(argv + 1, argv + argc);
    // Each line is printed as it is met: an import of many cards does not hold its report.
    const rv::ImportReport report =
        rv::importContacts(files, rv::importSettingsOf(setup), rv::kNameFile, "bmp",
                           [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    return report.failed ? 1 : 0;
}
