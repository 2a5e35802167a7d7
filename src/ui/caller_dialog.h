#pragma once
// One caller of NAME.INI, edited: its name, the number or pattern that finds it, the part of the
// received name that finds it, its sounds, its picture, its program, and whether it is blocked.
//
// A standard form (QFormLayout) with OK and Cancel; each field takes no more than NAME.INI's entry
// holds, and OK is refused, with the reason shown, while the entry could not be written. The sound
// and picture choosers are Qt's file dialogs, opened in wav/ and bmp/.

#include <QDialog>

#include "state/directory.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace rv {

class CallerDialog : public QDialog {
    Q_OBJECT
public:
    CallerDialog(const NameEntry& entry, const QString& title, QWidget* parent);

    // The entry as the fields hold it now.
    NameEntry entry() const;

    void accept() override;

    // The fields, for tests and for the screenshot's script.
    QLineEdit* nameField() const { return name_; }
    QLineEdit* numberField() const { return number_; }
    QCheckBox* blockedBox() const { return blocked_; }
    QListWidget* soundList() const { return sounds_; }
    QString problem() const;

private:
    void addSound();
    void choosePicture();

    int waveNext_ = 0;
    QLineEdit* name_;
    QLineEdit* number_;
    QLineEdit* matchName_;
    QListWidget* sounds_;
    QLineEdit* picture_;
    QLineEdit* program_;
    QCheckBox* closePort_;
    QCheckBox* blocked_;
    QLabel* problem_;
};

}  // namespace rv
