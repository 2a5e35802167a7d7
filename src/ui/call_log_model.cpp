/*
 * Follows a growing call log on disk and presents its calls as a table, newest first. A watcher
 * signal leads to refresh, which reads only the bytes added since the last read, splits them into
 * records and sorts these into calls, which become rows, and notes, which are handed out as a
 * list. The read offset, the held-back partial line and both record lists describe one state of
 * the file, so they are reset together.
 */
#include "ui/call_log_model.h"

#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPalette>

#include "ui/banner_layout.h"

namespace rv {

namespace {

QString qs(const std::string& s) {
    return displayString(s);
}

}  // namespace

// The stamp starts with month and day, as in 12/31, and the year is worked out from today. On 2
// January 2025 the 31st of December 2025 is still to come, so the loop settles on 2024. A stamp of
// another shape, or a day that none of the tried years has, gives an invalid date, which the
// caller must test for.
QDate callDate(const std::string& stamp, const QDate& today) {
    if (stamp.size() < 5 || stamp[2] != '/') return {};
    const int month = std::atoi(stamp.substr(0, 2).c_str());
    const int day = std::atoi(stamp.substr(3, 2).c_str());
    // This year's day, or the last year's when that is still to come; 29 February goes back to a
    // year that had one.
    for (int year = today.year(); year > today.year() - 8; --year) {
        const QDate date(year, month, day);
        if (date.isValid() && date <= today) return date;
    }
    return {};
}

CallLogModel::CallLogModel(const QString& path, QObject* parent)
    : QAbstractTableModel(parent), path_(path) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &CallLogModel::refresh);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CallLogModel::refresh);
    refresh();
}

// The file itself once it is there (an editor or a rename replaces it: watched anew), and its folder,
// where it appears.
void CallLogModel::watch() {
    const QFileInfo info(path_);
    const QString folder = info.absolutePath();
    if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
    if (info.exists() && !watcher_.files().contains(info.absoluteFilePath()))
        watcher_.addPath(info.absoluteFilePath());
}

void CallLogModel::refresh() {
    // Comes first on every pass, since a file that was replaced or deleted drops out of the
    // watcher and must be added again.
    watch();
    QFile file(path_);
    const bool open = file.open(QIODevice::ReadOnly);
    const qint64 size = open ? file.size() : 0;
    if (size < read_ || (!open && read_ > 0)) {
        // Shorter than what was read: another file now. Read again from its start.
        beginResetModel();
        calls_.clear();
        notes_.clear();
        partial_.clear();
        read_ = 0;
        endResetModel();
        emit notesChanged();
    }
    // After a reset read_ is 0, so a shorter file is read from its start in this same pass.
    if (!open || size == read_) return;
    file.seek(read_);
    QByteArray bytes = partial_ + file.read(size - read_);
    // Includes the unfinished last line, which waits in partial_ and is put before the next bytes
    // read. Without a newline lastEnd is -1, so everything is held back and bytes becomes empty.
    read_ = size;
    const qsizetype lastEnd = bytes.lastIndexOf('\n');
    partial_ = bytes.mid(lastEnd + 1);
    bytes.truncate(lastEnd + 1);

    std::vector<LogRecord> calls;
    std::size_t notesBefore = notes_.size();
    for (LogRecord& r :
         logRecords(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        if (r.isCall)
            calls.push_back(std::move(r));
        else
            notes_.push_back(std::move(r));
    }
    if (!calls.empty()) {
        // Newest first: the new calls come in at the top.
        beginInsertRows({}, 0, static_cast<int>(calls.size()) - 1);
        // Appended in file order although the view gains them at the top, so the lookup from row
        // to record has to count from the back.
        for (LogRecord& r : calls) calls_.push_back(std::move(r));
        endInsertRows();
    }
    if (notes_.size() != notesBefore) emit notesChanged();
}

int CallLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(calls_.size());
}

int CallLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LogRecord& r = call(index.row());
    const bool listed = !r.name.empty();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Time: return qs(r.stamp);
        case Caller: return listed ? qs(r.name) : QStringLiteral("(not listed)");
        case Number: return qs(numberText(r.number));
        case Received: return qs(r.received);
        case Mark:
            if (r.blocked && !listed) return QStringLiteral("Blocked, not listed");
            if (r.blocked) return QStringLiteral("Blocked");
            return listed ? QString() : QStringLiteral("Not listed");
        }
    }
    if (role == Qt::FontRole && index.column() == Caller && !listed) {
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
    // Tested before the unlisted case, so a blocked caller who is not listed shows in red.
    if (role == Qt::ForegroundRole && r.blocked) return QBrush(QColor(0xb0, 0x1c, 0x1c));
    if (role == Qt::ForegroundRole && index.column() == Caller && !listed)
        return QPalette().brush(QPalette::Disabled, QPalette::Text);
    return {};
}

QVariant CallLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    constexpr const char* kTitles[] = {"Time", "Caller", "Number", "Name sent", "Note"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

QStringList CallLogModel::notes() const {
    QStringList out;
    for (auto it = notes_.rbegin(); it != notes_.rend(); ++it) out << qs(it->text);
    return out;
}

std::vector<int> CallLogModel::callsPerDay(const QDate& today, int days) const {
    std::vector<int> counts(static_cast<std::size_t>(days), 0);
    for (const LogRecord& r : calls_) {
        const QDate date = callDate(r.stamp, today);
        if (!date.isValid()) continue;
        const qint64 ago = date.daysTo(today);
        // Oldest day first: with days at 7, a call today lands in slot 6 and one from six days ago
        // in slot 0.
        if (ago >= 0 && ago < days) ++counts[static_cast<std::size_t>(days - 1 - ago)];
    }
    return counts;
}

}  // namespace rv
