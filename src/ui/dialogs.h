#pragma once
// The About dialog and the file chooser. (The call log has a window of its own: ui/calls_window.h.)
//
// Both dialogs are application-modal but opened with open(), not exec(): the caller returns at
// once, the main thread goes on dispatching (banner repaints, posted commands), and a test can find
// the open dialog and close it.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;

namespace rv {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(int nameCount, QWidget* parent);
    QString nameCountText() const;

private:
    QLabel* count_;
};

// Opens a modal dialog and returns at once; it deletes itself when closed.
void openDialog(QDialog* dialog);

// The standard file dialog for opening one existing file, in `folder` (the working directory when
// empty or not there). `filter` (such as "*.WAV") is matched without regard to case. The chosen
// path, or nothing when the user cancelled.
std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& folder = {});

}  // namespace rv
