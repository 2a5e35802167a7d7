#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace rv {

namespace {
WarningHandler& handler() {
    static WarningHandler h;
    return h;
}
ActionWarningHandler& actionHandler() {
    static ActionWarningHandler h;
    return h;
}
}  // namespace

void showWarning(QWidget* owner, const QString& text) {
    if (handler()) {
        handler()(owner, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ringvane"), text, QMessageBox::Ok, owner);
    box.exec();
}

bool showWarningWithAction(QWidget* owner, const QString& text, const QString& action) {
    if (actionHandler()) return actionHandler()(owner, text, action);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ringvane"), text, QMessageBox::Ok, owner);
    QPushButton* chosen = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == chosen;
}

void setWarningHandler(WarningHandler h) { handler() = std::move(h); }

void setActionWarningHandler(ActionWarningHandler h) { actionHandler() = std::move(h); }

}  // namespace rv
