#pragma once
// Importing address books into NAME.INI: every telephone number of every vCard becomes an entry, the
// card's formatted name its name, the card's photo its picture.
//
// vCards are parsed by evolution-data-server's vCard library (EVCard/EContact: 2.1, 3.0 and 4.0,
// folded lines, quoted-printable, base64 photos). The files are read a card at a time
// (vcard_file.h), each card made UTF-8 first (vcard_charset.h: CHARSET parameters, bytes that are
// not UTF-8); this file decides what each card adds. Photos are decoded by QImage and saved as BMP
// files in bmp/.
//
// Nothing already stored is lost: existing entries are kept as they are, a number already listed is
// reported and not added again, no picture file is overwritten, and NAME.INI is replaced as its
// writers replace it (a whole new file renamed over the old one, which stays on any failure). The whole import,
// from its read of NAME.INI to its rename, holds the file's write lock (config/config_files.h:
// updateNameFile); an import that does not get it within 10 s says so and writes nothing. A NAME.INI that
// does not read without errors is not rewritten at all: its unread lines would be lost.
//
// This library links GLib and Qt's GUI library; it sits beside the core (docs/architecture.md), and
// only the desktop program and ringvane-import use it.

#include <functional>
#include <string>
#include <vector>

namespace rv {

struct AppState;

struct ImportSettings {
    std::string countryCode;     // ImportCountryCode
    std::string nationalPrefix;  // ImportNationalPrefix
};

// The import's settings as SETUP.INI (or its start-up values) gave them to `state`.
ImportSettings importSettingsOf(const AppState& state);

struct ImportReport {
    std::vector<std::string> lines;  // one per entry added and per problem, in the order met (none
                                     // when they went to the caller's `reportLine` as they were met)
    int added = 0;
    bool written = false;  // NAME.INI was replaced
    bool failed = false;   // NAME.INI could not be read whole or written: it was left as it was
};

// Imports the vCard files `files` into the NAME.INI at `nameFile`, pictures into `pictureFolder`,
// both relative to the working directory unless absolute. When `reportLine` is given, each line of
// the report goes to it as soon as it is met instead of into the report's `lines`: a large import
// then need not hold its report.
ImportReport importContacts(const std::vector<std::string>& files, const ImportSettings& settings,
                            const std::string& nameFile = "NAME.INI", const std::string& pictureFolder = "bmp",
                            const std::function<void(const std::string&)>& reportLine = {});

// A picture's file name for a contact's name: letters and digits kept (any UTF-8 letter too), runs of
// anything else one '-', cut to 40 bytes, ".bmp" after it; "contact.bmp" when nothing is left. No
// '/', no leading '.', so the name stays inside the picture folder.
std::string pictureFileName(const std::string& contactName);

}  // namespace rv
