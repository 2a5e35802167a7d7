#include "ui/caller_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "state/text.h"
#include "ui/banner_layout.h"
#include "ui/caller_book.h"
#include "ui/dialogs.h"

namespace rv {

namespace {

template <std::size_t N>
QLineEdit* textField(const char (&field)[N], QWidget* parent) {
    auto* edit = new QLineEdit(displayString(textOf(field)), parent);
    edit->setMaxLength(static_cast<int>(N - 1));
    return edit;
}

template <std::size_t N>
void take(char (&field)[N], const QLineEdit* edit) {
    setText(field, edit->text().trimmed().toStdString());
}

// A file chosen from `folder` below the working one is named as NAME.INI names it there: by its
// name alone; any other by its whole path.
QString nameIn(const QString& folder, const QString& path) {
    const QFileInfo chosen(path);
    return chosen.absolutePath() == QDir(folder).absolutePath() ? chosen.fileName()
                                                                : chosen.absoluteFilePath();
}

}  // namespace

CallerDialog::CallerDialog(const NameEntry& entry, const QString& title, QWidget* parent)
    : QDialog(parent), waveNext_(entry.waveNext) {
    setWindowTitle(title);
    auto* form = new QFormLayout;
    name_ = textField(entry.name, this);
    name_->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("&Name:"), name_);
    number_ = textField(entry.phoneNumber, this);
    number_->setAccessibleName(QStringLiteral("Number or pattern"));
    number_->setToolTip(
        QStringLiteral("The number as the network sends it; ? stands for any one digit"));
    number_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9?+*#]*")), number_));
    form->addRow(QStringLiteral("N&umber or pattern:"), number_);
    matchName_ = textField(entry.matchName, this);
    matchName_->setAccessibleName(QStringLiteral("Match name"));
    matchName_->setToolTip(QStringLiteral("A part of the name the network sends (letter case counts)"));
    form->addRow(QStringLiteral("&Match name:"), matchName_);

    sounds_ = new QListWidget(this);
    sounds_->setAccessibleName(QStringLiteral("Sounds"));
    sounds_->setMaximumHeight(90);
    for (int i = 0; i < entry.waveCount && i < kMaxEntryWaves; ++i)
        sounds_->addItem(displayString(textOf(entry.waveFiles[i])));
    auto* addSound = new QPushButton(QStringLiteral("A&dd..."), this);
    auto* removeSound = new QPushButton(QStringLiteral("&Remove"), this);
    connect(addSound, &QPushButton::clicked, this, &CallerDialog::addSound);
    connect(removeSound, &QPushButton::clicked, this, [this] { delete sounds_->currentItem(); });
    auto* soundButtons = new QVBoxLayout;
    soundButtons->addWidget(addSound);
    soundButtons->addWidget(removeSound);
    soundButtons->addStretch();
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(sounds_, 1);
    soundRow->addLayout(soundButtons);
    auto* soundLabel = new QLabel(QStringLiteral("&Sounds:"), this);
    soundLabel->setBuddy(sounds_);
    form->addRow(soundLabel, soundRow);

    picture_ = textField(entry.bmpFile, this);
    picture_->setAccessibleName(QStringLiteral("Picture"));
    auto* choose = new QPushButton(QStringLiteral("C&hoose..."), this);
    connect(choose, &QPushButton::clicked, this, &CallerDialog::choosePicture);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(picture_, 1);
    pictureRow->addWidget(choose);
    auto* pictureLabel = new QLabel(QStringLiteral("&Picture:"), this);
    pictureLabel->setBuddy(picture_);
    form->addRow(pictureLabel, pictureRow);

    program_ = textField(entry.prgRun, this);
    program_->setAccessibleName(QStringLiteral("Program"));
    program_->setToolTip(QStringLiteral("A command run for this caller (by /bin/sh)"));
    form->addRow(QStringLiteral("Pro&gram:"), program_);
    closePort_ = new QCheckBox(QStringLiteral("Re&lease the modem while the program starts"), this);
    closePort_->setChecked(entry.entryFlags & entry_flag::closePort);
    form->addRow(QString(), closePort_);
    blocked_ = new QCheckBox(QStringLiteral("&Block: hang up on this caller at once"), this);
    blocked_->setChecked(entry.entryFlags & entry_flag::blockCall);
    form->addRow(QString(), blocked_);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAccessibleName(QStringLiteral("Problem"));
    problem_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CallerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    name_->setFocus();
}

NameEntry CallerDialog::entry() const {
    NameEntry e;
    take(e.name, name_);
    take(e.phoneNumber, number_);
    take(e.matchName, matchName_);
    for (int i = 0; i < sounds_->count() && e.waveCount < kMaxEntryWaves; ++i)
        setText(e.waveFiles[e.waveCount++], sounds_->item(i)->text().toStdString());
    take(e.bmpFile, picture_);
    take(e.prgRun, program_);
    if (closePort_->isChecked()) e.entryFlags |= entry_flag::closePort;
    if (blocked_->isChecked()) e.entryFlags |= entry_flag::blockCall;
    e.waveNext = waveNext_;
    return e;
}

QString CallerDialog::problem() const {
    return problem_->isHidden() ? QString() : problem_->text();
}

void CallerDialog::accept() {
    const QString problem = entryProblem(entry());
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        problem_->show();
        return;
    }
    QDialog::accept();
}

void CallerDialog::addSound() {
    if (sounds_->count() >= kMaxEntryWaves) return;
    if (auto path = chooseFile(this, QStringLiteral("Choose a sound"), QStringLiteral("Sounds (*.WAV)"),
                               QStringLiteral("wav")))
        sounds_->addItem(nameIn(QStringLiteral("wav"), *path));
}

void CallerDialog::choosePicture() {
    if (auto path =
            chooseFile(this, QStringLiteral("Choose a picture"),
                       QStringLiteral("Pictures (*.BMP *.PNG *.JPG *.JPEG)"), QStringLiteral("bmp")))
        picture_->setText(nameIn(QStringLiteral("bmp"), *path));
}

}  // namespace rv
