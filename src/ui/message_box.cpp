/*
 * Shows warnings, reports and questions as modal boxes, unless a replacement handler is installed;
 * then the handler gets the call and no box is built. The three handlers live in function-local
 * statics, which the setters overwrite and the show functions test on each call.
 */
#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace rv {

namespace {
// Returned by reference so that setWarningHandler can assign through it. A std::function that
// holds nothing tests false, which selects the real box.
WarningHandler& handler() {
    static WarningHandler h;
    return h;
}
ActionWarningHandler& actionHandler() {
    static ActionWarningHandler h;
    return h;
}
QuestionHandler& questionHandler() {
    static QuestionHandler h;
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
    // Escape and the title bar's close button count as OK through the escape button, so only a
    // click on the action compares equal.
    return box.clickedButton() == chosen;
}

void showReport(QWidget* owner, const QStringList& lines, bool problem) {
    const QString whole = lines.join(QLatin1Char('\n'));
    if (handler()) {
        handler()(owner, whole);
        return;
    }
    // About as many lines as a message box shows on a small screen without running off it.
    constexpr qsizetype kLinesShown = 20;
    QMessageBox box(problem ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Ringvane"), whole,
                    QMessageBox::Ok, owner);
    // Twenty lines still appear whole; with 21 the text shrinks to the last line. An empty list
    // never gets in here, so last() has an element to return.
    if (lines.size() > kLinesShown) {
        box.setText(lines.last() + QStringLiteral("\n\nThe whole report is under Show Details."));
        box.setDetailedText(whole);
    }
    box.exec();
}

bool askQuestion(QWidget* owner, const QString& text, const QString& yes) {
    if (questionHandler()) return questionHandler()(owner, text, yes);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ringvane"), text, QMessageBox::Cancel, owner);
    QPushButton* chosen = box.addButton(yes, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == chosen;
}

void setWarningHandler(WarningHandler h) { handler() = std::move(h); }

void setQuestionHandler(QuestionHandler h) {
    questionHandler() = std::move(h);
}

void setActionWarningHandler(ActionWarningHandler h) { actionHandler() = std::move(h); }

}  // namespace rv
