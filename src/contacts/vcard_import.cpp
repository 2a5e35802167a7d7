// Design:
// - A file is cut into cards at lines that begin BEGIN:VCARD and END:VCARD (any letter case); the
//   text between, with both lines, goes to EContact whole. A card without its END line is reported
//   as broken; lines outside any card are ignored (a file with no card at all is reported).
// - The card's name is its FN; a card without FN uses its N (given names before the family name).
// - PHOTO comes inline (3.0: ENCODING=b, 2.1: ENCODING=BASE64, which EContact decodes) or as a data:
//   URI (4.0, which EContact leaves as a URI; decoded here). A photo given by a URL elsewhere is not
//   fetched: reported, added without picture.
// - The new entries' numbers are looked up among all entries, the old and those added before them
//   in this run, as the monitor compares them: exactly.
// - NAME.INI keeps its own text, comments and all: the new entries are added after it.
// - GLib's warnings about broken cards would go to stderr; they are kept out, the report says it.

#include "contacts/vcard_import.h"

#include <libebook-contacts/libebook-contacts.h>

#include <QByteArray>
#include <QImage>

#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/file_update.h"
#include "contacts/phone_number.h"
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

ImportReport importContacts(const std::vector<std::string>& files, const ImportSettings& settings,
                            const std::string& nameFile, const std::string& pictureFolder) {
    ImportReport report;
    auto say = [&report](std::string line) { report.lines.push_back(std::move(line)); };

    // The directory as the file has it now.
    AppState scratch;
    std::error_code ec;
    if (fs::exists(nameFile, ec) && readConfigFile(scratch, nameFile.c_str()) != 0) {
        say(nameFile + ": does not read without errors (see errlog.txt); nothing imported, the file is kept");
        report.failed = true;
        return report;
    }
    auto table = scratch.directory.snapshot();
    std::vector<NameEntry> entries = table->entries;
    const std::size_t oldCount = entries.size();

    const guint handler = g_log_set_handler("libebook-contacts", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
                                            ignoreGlibMessage, nullptr);
    std::vector<fs::path> savedPictures;
    std::set<std::string> pictureNames;
    for (const std::string& file : files) {
        std::string text;
        if (!loadTextFile(file.c_str(), text)) {
            say(file + ": cannot be read; skipped");
            continue;
        }
        const std::vector<Card> cards = cutIntoCards(text);
        if (cards.empty()) {
            say(file + ": holds no vCard (no BEGIN:VCARD line); skipped");
            continue;
        }
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const std::string where = file + " card " + std::to_string(i + 1);
            if (!cards[i].whole) {
                say(where + ": broken (no END:VCARD line); skipped");
                continue;
            }
            EContact* contact = e_contact_new_from_vcard(cards[i].text.c_str());
            const std::string fullName = cardName(contact);
            const std::string name = entryName(fullName);
            const std::vector<std::string> numbers = cardNumbers(contact);
            std::string photoWhere;
            const QByteArray photo = cardPhoto(contact, photoWhere);
            g_object_unref(contact);
            if (name.empty()) {
                say(where + ": has no name; skipped");
                continue;
            }
            const std::string who = where + " " + quotedName(name);
            if (name.size() < fullName.size())
                say(who + ": the name " + quotedName(fullName) + " is cut to what NAME.INI takes (" +
                    std::to_string(sizeof(NameEntry::name) - 1) + " bytes)");
            if (numbers.empty()) {
                say(who + ": has no telephone number; skipped");
                continue;
            }

            std::vector<std::string> toAdd;
            for (const std::string& written : numbers) {
                const ReducedNumber reduced = reduceNumber(written, settings.countryCode, settings.nationalPrefix);
                if (!reduced.problem.empty()) {
                    say(who + ": number " + written + " " + reduced.problem + "; not added");
                    continue;
                }
                char field[sizeof(NameEntry::phoneNumber)];
                setText(field, reduced.number);
                if (textOf(field) != reduced.number) {
                    say(who + ": number " + written + " is longer than NAME.INI takes; not added");
                    continue;
                }
                bool listed = false;
                for (const NameEntry& e : entries) {
                    if (textOf(e.phoneNumber) != reduced.number) continue;
                    say(who + ": number " + reduced.number + " is already listed as " +
                        quotedName(std::string(textOf(e.name))) + "; not added");
                    listed = true;
                    break;
                }
                if (!listed) {
                    bool again = false;
                    for (const std::string& n : toAdd) again = again || n == reduced.number;
                    if (!again) toAdd.push_back(reduced.number);
                }
            }
            if (toAdd.empty()) continue;

            std::string picture;
            if (!photo.isEmpty()) {
                QImage image;
                if (!image.loadFromData(photo)) {
                    say(who + ": the photo is in a format that cannot be read; added without a picture");
                } else {
                    fs::create_directories(pictureFolder, ec);
                    const std::string file = freePictureName(pictureFolder, pictureFileName(name), pictureNames);
                    const fs::path path = fs::path(pictureFolder) / file;
                    if (image.save(QString::fromStdString(path.string()), "BMP")) {
                        picture = file;
                        pictureNames.insert(file);
                        savedPictures.push_back(path);
                    } else {
                        say(who + ": the photo could not be saved as " + path.string() + "; added without a picture");
                    }
                }
            } else if (!photoWhere.empty()) {
                say(who + ": the photo is not in the card (" + photoWhere.substr(0, 60) + "); added without a picture");
            }
            for (const std::string& number : toAdd) {
                NameEntry e;
                setText(e.name, name);
                setText(e.phoneNumber, number);
                setText(e.bmpFile, picture);
                entries.push_back(e);
                say("Added " + quotedName(name) + " " + number + (picture.empty() ? "" : ", picture " + picture));
            }
        }
    }
    g_log_remove_handler("libebook-contacts", handler);

    report.added = static_cast<int>(entries.size() - oldCount);
    if (report.added == 0) {
        say("Nothing added; " + nameFile + " is unchanged");
        return report;
    }
    const std::vector<NameEntry> added(entries.begin() + static_cast<std::ptrdiff_t>(oldCount), entries.end());
    // Added after the file's own text, which is kept whole.
    const int written = editNameFile(
        [&added](NameFileText& file) {
            file.append(added);
            return true;
        },
        nameFile.c_str());
    if (written != 0) {
        for (const fs::path& p : savedPictures) fs::remove(p, ec);
        say(nameFile + ": could not be written (see errlog.txt); the old file is kept and nothing was added");
        report.added = 0;
        report.failed = true;
        return report;
    }
    report.written = true;
    say(std::to_string(report.added) + (report.added == 1 ? " entry" : " entries") + " added to " + nameFile);
    return report;
}

}  // namespace rv
