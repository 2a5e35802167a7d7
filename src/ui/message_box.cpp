#include "ui/message_box.h"

#include <QMessageBox>

namespace rv {

namespace {
WarningHandler& handler() {
    static WarningHandler h;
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

void setWarningHandler(WarningHandler h) { handler() = std::move(h); }

}  // namespace rv
