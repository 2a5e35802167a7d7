#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#ifndef RINGVANE_VERSION
#define RINGVANE_VERSION "unknown"
#endif

namespace rv {

namespace {

QDialogButtonBox* okButton(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return buttons;
}

}  // namespace

AboutDialog::AboutDialog(int nameCount, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QGridLayout(this);
    auto* title = new QLabel(QStringLiteral("Ringvane " RINGVANE_VERSION), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Name count:"), this), 1, 0);
    count_ = new QLabel(QString::number(nameCount), this);
    count_->setObjectName(QStringLiteral("nameCount"));
    layout->addWidget(count_, 1, 1);
    auto* icon = new QLabel(this);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    layout->addWidget(icon, 1, 2, Qt::AlignRight);
    layout->addWidget(okButton(this), 2, 0, 1, 3, Qt::AlignCenter);
    // Nothing in it grows: the dialog keeps the size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutDialog::nameCountText() const { return count_->text(); }

void openDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}

std::optional<QString> chooseFile(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& folder) {
    const bool there = !folder.isEmpty() && QDir(folder).exists();
    QFileDialog dialog(owner, title, there ? QDir(folder).absolutePath() : QDir::currentPath());
    // Qt's own dialog: its filter can be told to ignore case, where a native one might not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace rv
