#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread.
//
// The handler, which may run on any thread, only writes the signal's number into a self-pipe (one
// write(), async-signal-safe); a QSocketNotifier on the pipe's read end hands it to the main thread,
// where terminationRequested() closes the main window and so runs the one shut-down. One watcher
// exists at a time; its destructor restores the default handlers and closes the pipe.

#include <QObject>

class QSocketNotifier;

namespace rv {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace rv
