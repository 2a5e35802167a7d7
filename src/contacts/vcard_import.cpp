// Design:
// - A file is read and imported one card at a time (vcard_file.h), each card made UTF-8
//   (vcard_charset.h) and given to EContact whole: neither the file nor its cards are held at once.
//   A card without its END line is reported as broken; lines outside any card are ignored (a file
//   with no card at all is reported).
// - The card's name is its FN; a card without FN uses its N (given names before the family name).
// - PHOTO comes inline (3.0: ENCODING=b, 2.1: ENCODING=BASE64, which EContact decodes) or as a data:
//   URI (4.0, which EContact leaves as a URI; decoded here). A photo given by a URL elsewhere is not
//   fetched: reported, added without picture.
// - NAME.INI's entries are read by the configuration reader alone (readNameEntries): the import
//   keeps no state record. Their numbers are indexed once, as they are read (number to the first
//   entry's name); the entries themselves are not kept.
// - The new entries' numbers are looked up in that index, which holds the old entries and those
//   added before them in this run, as the monitor compares them: exactly.
// - The new entries are kept small (name, number, picture), and made into NAME.INI records one at a
//   time as the file is written.
// - NAME.INI keeps its own text, comments and all: the new entries are added after it
//   (appendNameEntries), with the file's write lock held from the read on.
// - GLib's warnings about broken cards would go to stderr; they are kept out, the report says it.

#include "contacts/vcard_import.h"

#include <libebook-contacts/libebook-contacts.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_map>

#include "config/config_files.h"
#include "config/file_io.h"
#include "contacts/phone_number.h"
#include "contacts/vcard_charset.h"
#include "contacts/vcard_file.h"
#include "log/log.h"
#include "platform/outside_text.h"
#include "state/app_state.h"
#include "state/directory.h"
#include "state/text.h"

namespace rv {

namespace {

namespace fs = std::filesystem;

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

std::string cutReportLine(std::string line) {
    line = escapeControls(line);
    if (line.size() <= kReportLineMax) return line;
    return std::string(utf8Prefix(line, kReportLineMax)) + "...";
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

// An entry the import adds: all it sets of a NAME.INI entry, in 56 bytes rather than a whole entry's
// 736. Its picture is an index into the run's `pictures`, -1 for none.
struct NewEntry {
    char name[sizeof(NameEntry::name)];
    char number[sizeof(NameEntry::phoneNumber)];
    int32_t picture;
};

// The numbers listed so far, each with the name of the first entry that lists it. The names follow
// one another in one text, each ended by a zero byte (a name holds none), so that a number costs the
// index itself and an offset.
class NumberIndex {
public:
    void add(std::string_view number, std::string_view name) {
        if (offsets_.try_emplace(std::string(number), static_cast<uint32_t>(names_.size())).second) {
            names_.append(name);
            names_ += '\0';
        }
    }
    // The name of the entry that lists `number` first; null when none does.
    const char* find(const std::string& number) const {
        const auto found = offsets_.find(number);
        return found == offsets_.end() ? nullptr : names_.c_str() + found->second;
    }
    void clear() { *this = {}; }

private:
    std::unordered_map<std::string, uint32_t> offsets_;
    std::string names_;
};

// One run of the import: what it was given, the numbers NAME.INI lists and those added so far (each
// with the name of the first entry listing it), the entries added, the pictures saved, and the report.
struct ImportRun {
    const ImportSettings& settings;
    const std::function<void(const std::string&)>& reportLine;
    fs::path pictureFolder;
    ImportReport report;
    NumberIndex listed;
    std::vector<NewEntry> added;
    std::vector<fs::path> savedPictures;
    std::vector<std::string> pictures;  // the file names of savedPictures, as NAME.INI names them
    std::set<std::string> pictureNames;

    void say(std::string line) {
        line = cutReportLine(std::move(line));
        if (reportLine) reportLine(line);
        else report.lines.push_back(std::move(line));
    }
};

// Reads NAME.INI at `nameFile` when it is there: its numbers into `run`'s index, its number of
// entries into `count`, its whole text into `current`. False, reported, when it does not read
// without errors: the import then leaves it alone.
bool readNameFile(ImportRun& run, const std::string& nameFile, std::string& current, std::size_t& count) {
    count = 0;
    std::error_code ec;
    if (!fs::exists(nameFile, ec)) return true;
    const auto index = [&](const NameEntry& e) {
        run.listed.add(textOf(e.phoneNumber), textOf(e.name));
        ++count;
    };
    if (readNameEntries(nameFile.c_str(), index) != 0) {
        run.say(nameFile +
                ": does not read without errors (see errlog.txt); nothing imported, the file is kept");
        return false;
    }
    if (!loadTextFile(nameFile.c_str(), current)) {
        run.say(nameFile + ": cannot be read; nothing imported, the file is kept");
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
        if (const char* listed = run.listed.find(reduced.number)) {
            run.say(who + ": number " + reduced.number + " is already listed as " + quotedName(listed) +
                    "; not added");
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
    run.pictures.push_back(file);
    return file;
}

// One whole card, named `where` in the report: an entry for each of its new numbers, all with the
// card's name and picture.
void importCard(ImportRun& run, const std::string& card, const std::string& where) {
    EContact* contact = e_contact_new_from_vcard(card.c_str());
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
    const int32_t pictureIndex = picture.empty() ? -1 : static_cast<int32_t>(run.pictures.size() - 1);
    for (const std::string& number : toAdd) {
        run.listed.add(number, name);
        NewEntry& e = run.added.emplace_back();
        setText(e.name, name);
        setText(e.number, number);
        e.picture = pictureIndex;
        run.say("Added " + quotedName(name) + " " + number +
                (picture.empty() ? "" : ", picture " + picture));
    }
}

// One vCard file: each of its whole cards imported as it is read, the rest reported.
void importFile(ImportRun& run, const std::string& file) {
    std::size_t cards = 0;
    const VcardFileRead read = readVcardFile(file, [&](VcardText& card) {
        const std::string where = file + " card " + std::to_string(++cards);
        if (card.whole) importCard(run, cardInUtf8(std::move(card.text)), where);
        else run.say(where + ": broken (no END:VCARD line); skipped");
    });
    if (read == VcardFileRead::CannotOpen) run.say(file + ": cannot be read; skipped");
    else if (read == VcardFileRead::BrokeOff)
        run.say(file + ": cannot be read after card " + std::to_string(cards) + "; the rest is skipped");
    else if (cards == 0) run.say(file + ": holds no vCard (no BEGIN:VCARD line); skipped");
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
                          const std::string& nameFile, const std::string& pictureFolder,
                          const std::function<void(const std::string&)>& reportLine) {
    ImportRun run{settings, reportLine, pictureFolder, {}, {}, {}, {}, {}, {}};
    // The file's own text, kept whole: the new entries are added after it.
    std::string current;
    std::size_t oldCount = 0;
    if (!readNameFile(run, nameFile, current, oldCount)) {
        run.report.failed = true;
        return run.report;
    }

    const guint handler = g_log_set_handler("libebook-contacts", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
                                            ignoreGlibMessage, nullptr);
    for (const std::string& file : files) importFile(run, file);
    g_log_remove_handler("libebook-contacts", handler);

    ImportReport& report = run.report;
    report.added = static_cast<int>(run.added.size());
    if (report.added == 0) {
        run.say("Nothing added; " + nameFile + " is unchanged");
        return report;
    }
    run.listed.clear();  // the index is done with: its memory goes before the file's text is made
    const auto entryAt = [&](std::size_t i, NameEntry& e) {
        const NewEntry& added = run.added[i];
        setText(e.name, textOf(added.name));
        setText(e.phoneNumber, textOf(added.number));
        if (added.picture >= 0) setText(e.bmpFile, run.pictures[static_cast<std::size_t>(added.picture)]);
    };
    if (appendNameEntries(current, run.added.size(), entryAt, oldCount + 1, nameFile.c_str()) != 0) {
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
                            const std::string& nameFile, const std::string& pictureFolder,
                            const std::function<void(const std::string&)>& reportLine) {
    ImportReport report;
    const FileUpdate update = updateNameFile([&] {
        report = importLocked(files, settings, nameFile, pictureFolder, reportLine);
        return report.failed ? 1 : 0;
    }, nameFile.c_str());
    std::string last;
    if (update == FileUpdate::Busy) {
        last = nameFile + ": another program kept it locked for " + std::to_string(kWriteLockWaitMs / 1000) +
               " s; nothing imported, the file is kept";
    } else if (update == FileUpdate::Failed && !report.failed) {
        last = nameFile + ": its folder takes no new file; nothing imported, the file is kept";
    }
    if (!last.empty()) {
        report.failed = true;
        if (reportLine) reportLine(last);
        else report.lines.push_back(last);
    }
    return report;
}

}  // namespace rv
