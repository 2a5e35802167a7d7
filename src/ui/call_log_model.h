#pragma once
// log.txt as a table for the Calls window: the calls newest first, and the log's notes (paging,
// anything that is no call) apart from them.
//
// The model follows the file as it grows: a file watcher (inotify) tells it when log.txt changes or
// appears, and it reads only what was added (the whole file again when it shrank or was replaced).
// Each announced caller is one line, written whole, so a new call shows as soon as its line is on
// disk, whichever copy or thread wrote it. Everything here runs on the main thread.

#include <QAbstractTableModel>
#include <QDate>
#include <QFileSystemWatcher>
#include <QStringList>

#include <vector>

#include "ui/log_lines.h"

namespace rv {

// The date of a stamp "MM/DD ...": log.txt keeps no year, so it is the latest such day not after
// `today`. Invalid when the stamp names no day.
QDate callDate(const std::string& stamp, const QDate& today);

class CallLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Caller, Number, Received, Mark, ColumnCount };

    explicit CallLogModel(const QString& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The call of a row (row 0 is the newest).
    const LogRecord& call(int row) const {
        return calls_[calls_.size() - 1 - static_cast<std::size_t>(row)];
    }
    // The notes, newest first.
    QStringList notes() const;
    // Calls per day for the `days` days up to `today`, the oldest first.
    std::vector<int> callsPerDay(const QDate& today, int days) const;

    // Reads what the file gained; the watcher calls it.
    void refresh();

signals:
    void notesChanged();

private:
    void watch();

    QString path_;
    QFileSystemWatcher watcher_;
    qint64 read_ = 0;               // bytes of the file taken so far
    QByteArray partial_;            // a last line without its line end yet
    std::vector<LogRecord> calls_;  // file order
    std::vector<LogRecord> notes_;  // file order
};

}  // namespace rv
