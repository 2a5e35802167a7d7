#pragma once
// What the monitor can hear, always in sight: the main window's status line and the tray icon's tip
// say whether the modem is listening, on which device and with which caller-ID command, or what is
// wrong; the tray icon itself changes while it is not listening.
//
// The words come from state.modemStatus and state.modemFailure, which the modem thread fills before
// it posts WorkerCommand::ModemStatus (app/modem_thread.h); they are read under textMutex. Main thread.

#include <QIcon>
#include <QLabel>
#include <QString>

namespace rv {

struct AppState;

struct StatusView {
    QString text;
    bool listening =
        false;  // calls are heard: the modem is set up, or a copy without one hears the broker
};

StatusView statusViewOf(const AppState& state);

// The program's icon with a red mark, for a monitor that does not hear calls.
QIcon notListeningIcon(const QIcon& icon);

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void setStatus(const StatusView& view);
    bool listening() const { return listening_; }

private:
    bool listening_ = false;
};

}  // namespace rv
