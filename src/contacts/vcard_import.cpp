// Design:
// - A file is cut into cards at lines that begin BEGIN:VCARD and END:VCARD (any letter case); the
//   text between, with both lines, goes to EContact whole. A card without its END line is reported
//   as broken; lines outside any card are ignored (a file with no card at all is reported).
// - The card's name is its FN; a card without FN uses its N (given names before the family name).
// - PHOTO comes inline (3.0: ENCODING=b, 2.1: ENCODING=BASE64, which EContact decodes) or as a data:
//   URI (4.0, which EContact leaves as a URI; decoded here). A photo given by a URL elsewhere is not
//   fetched: reported, added without picture.
// - NAME.INI's entries are read by the configuration reader alone (readNameEntries): the import
//   keeps no state record.
// - The new entries' numbers are looked up among all entries, the old and those added before them
//   in this run, as the monitor compares them: exactly.
// - NAME.INI keeps its own text, comments and all: the new entries are added after it, by the one
//   writer of that file (config/file_update.h), with the file's write lock held from the read on.
// - GLib's warnings about broken cards would go to stderr; they are kept out, the report says it.

#include "contacts/vcard_import.h"

#include <libebook-contacts/libebook-contacts.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/file_update.h"
#include "contacts/phone_number.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/directory.h"
#include "state/text.h"

namespace rv {

namespace {

namespace fs = std::filesystem;

struct Card {
    std::string text;
    bool whole = false;
};

bool lineStarts(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    const std::string_view rest = line.substr(word.size());
    return rest.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::vector<Card> cutIntoCards(const std::string& file) {
    std::vector<Card> cards;
    bool inside = false;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        const std::string_view line(file.data() + at, end - at);
        if (lineStarts(line, "BEGIN:VCARD")) {
            cards.push_back({});
            inside = true;
        }
        if (inside) {
            cards.back().text.append(line);
            cards.back().text += "\r\n";
        }
        if (inside && lineStarts(line, "END:VCARD")) {
            cards.back().whole = true;
            inside = false;
        }
        at = end + 1;
    }
    return cards;
}

void ignoreGlibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::string cardName(EContact* contact) {
    if (const auto* fn = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)); fn && *fn)
        return fn;
    std::string name;
    for (EContactField f : {E_CONTACT_GIVEN_NAME, E_CONTACT_FAMILY_NAME}) {
        const auto* part = static_cast<const char*>(e_contact_get_const(contact, f));
        if (part == nullptr || *part == '\0') continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    return name;
}

std::vector<std::string> cardNumbers(EContact* contact) {
    std::vector<std::string> numbers;
    for (GList* a = e_vcard_get_attributes(E_VCARD(contact)); a != nullptr; a = a->next) {
        auto* attr = static_cast<EVCardAttribute*>(a->data);
        if (g_ascii_strcasecmp(e_vcard_attribute_get_name(attr), "TEL") != 0) continue;
        gchar* value = e_vcard_attribute_get_value(attr);
        if (value != nullptr) numbers.emplace_back(value);
        g_free(value);
    }
    return numbers;
}

// The photo's bytes; `where` is set instead when the card names a photo it does not carry.
QByteArray cardPhoto(EContact* contact, std::string& where) {
    QByteArray bytes;
    auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO));
    if (photo != nullptr) {
        if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED)
            bytes = QByteArray(reinterpret_cast<const char*>(photo->data.inlined.data),
                               static_cast<qsizetype>(photo->data.inlined.length));
        else if (photo->data.uri != nullptr)
            where = photo->data.uri;
        e_contact_photo_free(photo);
        if (!bytes.isEmpty() || where.empty()) return bytes;
    }
    if (EVCardAttribute* attr = e_vcard_get_attribute(E_VCARD(contact), "PHOTO")) {
        gchar* value = e_vcard_attribute_get_value(attr);
        const std::string uri = value ? value : "";
        g_free(value);
        const std::size_t comma = uri.find(',');
        if (uri.rfind("data:", 0) == 0 && comma != std::string::npos &&
            uri.substr(0, comma).find(";base64") != std::string::npos) {
            where.clear();
            return QByteArray::fromBase64(QByteArray::fromStdString(uri.substr(comma + 1)));
        }
        if (!uri.empty()) where = uri;
    }
    return bytes;
}

// Photos are taken in raster formats only, read with the handler of the format their bytes show:
// a vector format (SVG) could make Qt read the local files it names.
constexpr std::string_view kPhotoFormats[] = {"png", "jpeg", "gif", "bmp", "webp", "tiff"};

bool loadRasterPhoto(const QByteArray& bytes, QImage& image) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    const auto raster = std::find(std::begin(kPhotoFormats), std::end(kPhotoFormats), format.toStdString());
    return raster != std::end(kPhotoFormats) && image.loadFromData(bytes, format.constData());
}

// Report lines are cut to this many bytes (at a character's start), so that a card holding a huge
// value does not echo it; control characters are shown escaped.
constexpr std::size_t kReportLineMax = 200;

std::string reportLine(std::string line) {
    line = escapeControls(line);
    if (line.size() <= kReportLineMax) return line;
    std::size_t cut = kReportLineMax;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

// A name every writer can put in NAME.INI: on one line, '[' and ']' as '(' and ')', and when it holds
// both quote marks, its double quotes as single ones.
std::string entryName(std::string name) {
    for (char& c : name) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        else if (c == '[') c = '(';
        else if (c == ']') c = ')';
    }
    if (name.find('"') != std::string::npos && name.find('\'') != std::string::npos)
        for (char& c : name)
            if (c == '"') c = '\'';
    char field[sizeof(NameEntry::name)];
    setText(field, name);
    return std::string(textOf(field));
}

// A file name in `folder` that no file has yet: NAME.bmp, NAME-2.bmp, ...
std::string freePictureName(const fs::path& folder, const std::string& name, const std::set<std::string>& taken) {
    const std::string stem = name.substr(0, name.size() - 4);
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + ".bmp";
        std::error_code ec;
        if (!fs::exists(folder / candidate, ec) && !taken.contains(candidate)) return candidate;
    }
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

// One run of the import: what it was given, the entries NAME.INI holds followed by those added so
// far, the pictures saved, and the report.
struct ImportRun {
    const ImportSettings& settings;
    fs::path pictureFolder;
    ImportReport report;
    std::vector<NameEntry> entries;
    std::vector<fs::path> savedPictures;
    std::set<std::string> pictureNames;

    void say(std::string line) { report.lines.push_back(reportLine(std::move(line))); }
};

// Reads NAME.INI at `nameFile` when it is there: its entries into `run`. False, reported, when it does
// not read without errors: the import then leaves it alone.
bool readNameFile(ImportRun& run, const std::string& nameFile) {
    std::error_code ec;
    if (!fs::exists(nameFile, ec)) return true;
    if (readNameEntries(nameFile.c_str(), run.entries) != 0) {
        run.say(nameFile +
                ": does not read without errors (see errlog.txt); nothing imported, the file is kept");
        return false;
    }
    return true;
}

// The numbers of a card, reduced to what this line's caller ID sends, that NAME.INI can take and
// does not list yet, each once; every other number is reported under `who`.
std::vector<std::string> newNumbers(ImportRun& run, const std::string& who,
                                    const std::vector<std::string>& numbers) {
    const ImportSettings& settings = run.settings;
    std::vector<std::string> toAdd;
    for (const std::string& written : numbers) {
        const ReducedNumber reduced = reduceNumber(written, settings.countryCode, settings.nationalPrefix);
        if (!reduced.problem.empty()) {
            run.say(who + ": number " + written + " " + reduced.problem + "; not added");
            continue;
        }
        char field[sizeof(NameEntry::phoneNumber)];
        setText(field, reduced.number);
        if (textOf(field) != reduced.number) {
            run.say(who + ": number " + written + " is longer than NAME.INI takes; not added");
            continue;
        }
        const auto listed = std::find_if(run.entries.begin(), run.entries.end(), [&](const NameEntry& e) {
            return textOf(e.phoneNumber) == reduced.number;
        });
        if (listed != run.entries.end()) {
            run.say(who + ": number " + reduced.number + " is already listed as " +
                    quotedName(std::string(textOf(listed->name))) + "; not added");
            continue;
        }
        if (std::find(toAdd.begin(), toAdd.end(), reduced.number) == toAdd.end())
            toAdd.push_back(reduced.number);
    }
    return toAdd;
}

// Saves a card's photo as a BMP file in the picture folder under a name no file has yet; the file's
// name, or "" (reported under `who`) when the card carries no photo that can be read and saved.
// `elsewhere` is where a photo that the card only names lives.
std::string savePhoto(ImportRun& run, const std::string& who, const std::string& name,
                      const QByteArray& photo, const std::string& elsewhere) {
    if (photo.isEmpty()) {
        if (!elsewhere.empty())
            run.say(who + ": the photo is not in the card (" + elsewhere.substr(0, 60) +
                    "); added without a picture");
        return {};
    }
    QImage image;
    if (!loadRasterPhoto(photo, image)) {
        run.say(who + ": the photo is in a format that cannot be read; added without a picture");
        return {};
    }
    std::error_code ec;
    fs::create_directories(run.pictureFolder, ec);
    const std::string file = freePictureName(run.pictureFolder, pictureFileName(name), run.pictureNames);
    const fs::path path = run.pictureFolder / file;
    if (!image.save(QString::fromStdString(path.string()), "BMP")) {
        run.say(who + ": the photo could not be saved as " + path.string() +
                "; added without a picture");
        return {};
    }
    run.pictureNames.insert(file);
    run.savedPictures.push_back(path);
    return file;
}

// One whole card, named `where` in the report: an entry for each of its new numbers, all with the
// card's name and picture.
void importCard(ImportRun& run, const Card& card, const std::string& where) {
    EContact* contact = e_contact_new_from_vcard(card.text.c_str());
    const std::string fullName = cardName(contact);
    const std::string name = entryName(fullName);
    const std::vector<std::string> numbers = cardNumbers(contact);
    std::string photoWhere;
    const QByteArray photo = cardPhoto(contact, photoWhere);
    g_object_unref(contact);
    if (name.empty()) {
        run.say(where + ": has no name; skipped");
        return;
    }
    const std::string who = where + " " + quotedName(name);
    if (name.size() < fullName.size())
        run.say(who + ": the name " + quotedName(fullName) + " is cut to what NAME.INI takes (" +
                std::to_string(sizeof(NameEntry::name) - 1) + " bytes)");
    if (numbers.empty()) {
        run.say(who + ": has no telephone number; skipped");
        return;
    }
    const std::vector<std::string> toAdd = newNumbers(run, who, numbers);
    if (toAdd.empty()) return;
    const std::string picture = savePhoto(run, who, name, photo, photoWhere);
    for (const std::string& number : toAdd) {
        NameEntry e;
        setText(e.name, name);
        setText(e.phoneNumber, number);
        setText(e.bmpFile, picture);
        run.entries.push_back(e);
        run.say("Added " + quotedName(name) + " " + number +
                (picture.empty() ? "" : ", picture " + picture));
    }
}

// One vCard file: each of its whole cards imported, the rest reported.
void importFile(ImportRun& run, const std::string& file) {
    std::string text;
    if (!loadTextFile(file.c_str(), text)) {
        run.say(file + ": cannot be read; skipped");
        return;
    }
    const std::vector<Card> cards = cutIntoCards(text);
    if (cards.empty()) {
        run.say(file + ": holds no vCard (no BEGIN:VCARD line); skipped");
        return;
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string where = file + " card " + std::to_string(i + 1);
        if (cards[i].whole) importCard(run, cards[i], where);
        else run.say(where + ": broken (no END:VCARD line); skipped");
    }
}

}  // namespace

std::string pictureFileName(const std::string& contactName) {
    std::string out;
    bool gap = false;
    for (unsigned char c : contactName) {
        const bool keep = std::isalnum(c) || c >= 0x80;
        if (!keep) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += '-';
        gap = false;
        out += static_cast<char>(c);
    }
    char cut[41];
    setText(cut, out);
    out = textOf(cut);
    while (!out.empty() && out.back() == '-') out.pop_back();
    if (out.empty()) out = "contact";
    return out + ".bmp";
}

ImportSettings importSettingsOf(const AppState& state) {
    return {std::string(textOf(state.importCountryCode)), std::string(textOf(state.importNationalPrefix))};
}

namespace {

// The import, with NAME.INI's write lock held from its read to its rename.
ImportReport importLocked(const std::vector<std::string>& files, const ImportSettings& settings,
                          const std::string& nameFile, const std::string& pictureFolder) {
    ImportRun run{settings, pictureFolder, {}, {}, {}, {}};
    if (!readNameFile(run, nameFile)) {
        run.report.failed = true;
        return run.report;
    }
    const std::size_t oldCount = run.entries.size();

    const guint handler = g_log_set_handler("libebook-contacts", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
                                            ignoreGlibMessage, nullptr);
    for (const std::string& file : files) importFile(run, file);
    g_log_remove_handler("libebook-contacts", handler);

    ImportReport& report = run.report;
    report.added = static_cast<int>(run.entries.size() - oldCount);
    if (report.added == 0) {
        run.say("Nothing added; " + nameFile + " is unchanged");
        return report;
    }
    const auto firstAdded = run.entries.begin() + static_cast<std::ptrdiff_t>(oldCount);
    const std::vector<NameEntry> added(firstAdded, run.entries.end());
    // Added after the file's own text, which is kept whole.
    const int written = editNameFileLocked(
        [&added](NameFileText& file) {
            file.append(added);
            return true;
        },
        nameFile.c_str());
    if (written != 0) {
        std::error_code ec;
        for (const fs::path& p : run.savedPictures) fs::remove(p, ec);
        run.say(nameFile +
                ": could not be written (see errlog.txt); the old file is kept and nothing was added");
        report.added = 0;
        report.failed = true;
        return report;
    }
    report.written = true;
    run.say(std::to_string(report.added) + (report.added == 1 ? " entry" : " entries") + " added to " +
            nameFile);
    return report;
}

}  // namespace

ImportReport importContacts(const std::vector<std::string>& files, const ImportSettings& settings,
                            const std::string& nameFile, const std::string& pictureFolder) {
    ImportReport report;
    const FileUpdate update = updateNameFile([&] {
        report = importLocked(files, settings, nameFile, pictureFolder);
        return report.failed ? 1 : 0;
    }, nameFile.c_str());
    if (update == FileUpdate::Busy) {
        report.lines.push_back(nameFile + ": another program kept it locked for " +
                               std::to_string(kWriteLockWaitMs / 1000) + " s; nothing imported, the file is kept");
        report.failed = true;
    } else if (update == FileUpdate::Failed && !report.failed) {
        report.lines.push_back(nameFile + ": its folder takes no new file; nothing imported, the file is kept");
        report.failed = true;
    }
    return report;
}

}  // namespace rv
