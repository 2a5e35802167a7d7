#include "ui/caller_book.h"

#include <functional>
#include <optional>

#include "config/config_files.h"
#include "config/file_io.h"
#include "config/file_update.h"
#include "state/app_state.h"
#include "state/text.h"
#include "ui/banner_layout.h"
#include "ui/log_lines.h"

namespace rv {

namespace {

const QString kNotWritten =
    QStringLiteral("NAME.INI could not be written (errlog.txt says why); nothing was changed.");
const QString kBusy = QStringLiteral(
    "NAME.INI is being written by another program; nothing was changed. Try again in a moment.");
const QString kChangedMeanwhile = QStringLiteral(
    "NAME.INI was changed by another program meanwhile; nothing was changed. The list is read again.");

// One change through the file's writer, then the directory read again. `change` says false when the
// file no longer holds what the window showed.
bool change(AppState& state, const std::function<bool(NameFileText&)>& change, QString& problem) {
    bool stale = false;
    std::string refused;
    const FileUpdate result = editNameFile([&](NameFileText& file) {
        if (!change(file)) {
            stale = true;
            return false;
        }
        refused = file.refused();
        return refused.empty();
    });
    if (stale)
        problem = kChangedMeanwhile;
    else if (!refused.empty())
        problem = QStringLiteral("NAME.INI cannot hold this: %1.").arg(displayString(refused));
    else if (result == FileUpdate::Busy)
        problem = kBusy;
    else if (result != FileUpdate::Done)
        problem = kNotWritten;
    if (!problem.isEmpty()) return false;
    rereadNameFile(state);
    return true;
}

// The entry shown at `index`, where the file has it now: at the same place, else the first that
// says the same; none when it is gone.
std::optional<std::size_t> whereNow(const NameFileText& file, std::size_t index,
                                    const NameEntry& shown) {
    const std::vector<NameEntry>& entries = file.entries();
    if (index < entries.size() && sameEntry(entries[index], shown)) return index;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (sameEntry(entries[i], shown)) return i;
    return std::nullopt;
}

}  // namespace

std::vector<NameEntry> callersInFile() {
    std::string text;
    if (!loadTextFile(kNameFile, text)) return {};
    return NameFileText(text).entries();
}

QString entryProblem(const NameEntry& entry) {
    if (textOf(entry.name).empty()) return QStringLiteral("A caller needs a name.");
    NameFileText probe;
    probe.append({entry});
    if (!probe.refused().empty())
        return QStringLiteral("NAME.INI cannot hold this: %1.").arg(displayString(probe.refused()));
    return {};
}

bool addCaller(AppState& state, const NameEntry& entry, QString& problem) {
    return change(
        state,
        [&](NameFileText& file) {
            file.append({entry});
            return true;
        },
        problem);
}

bool replaceCaller(AppState& state, std::size_t index, const NameEntry& shown, const NameEntry& entry,
                   QString& problem) {
    return change(
        state,
        [&](NameFileText& file) {
            const std::optional<std::size_t> at = whereNow(file, index, shown);
            if (at) file.replace(*at, entry);
            return at.has_value();
        },
        problem);
}

bool removeCaller(AppState& state, std::size_t index, const NameEntry& shown, QString& problem) {
    return change(
        state,
        [&](NameFileText& file) {
            const std::optional<std::size_t> at = whereNow(file, index, shown);
            if (at) file.remove(*at);
            return at.has_value();
        },
        problem);
}

NameEntry entryForCall(const LogRecord& call) {
    NameEntry e;
    setText(e.name, call.received.empty() ? call.number : call.received);
    setText(e.phoneNumber, call.number);
    return e;
}

bool blockCaller(AppState& state, const LogRecord& call, QString& problem) {
    if (call.number.empty() || call.number == "O" || call.number == "P" || call.number == "NO ID SENT") {
        problem = QStringLiteral("This call came without a number, so there is no number to block.");
        return false;
    }
    return change(
        state,
        [&](NameFileText& file) {
            const std::vector<NameEntry>& entries = file.entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (textOf(entries[i].phoneNumber) != call.number) continue;
                NameEntry blocked = entries[i];
                blocked.entryFlags |= entry_flag::blockCall;
                file.replace(i, blocked);
                return true;
            }
            NameEntry added = entryForCall(call);
            added.entryFlags |= entry_flag::blockCall;
            file.append({added});
            return true;
        },
        problem);
}

}  // namespace rv
