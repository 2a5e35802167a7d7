#pragma once
// The program's warning boxes (title "Ringvane", the warning icon, an OK button and, for some, a
// second button that offers an action), behind one seam: a test replaces the handlers so that no
// modal box waits for a click.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace rv {

using WarningHandler = std::function<void(QWidget* owner, const QString& text)>;
// Answers a warning that offers `action`: true for the action, false for OK.
using ActionWarningHandler = std::function<bool(QWidget* owner, const QString& text, const QString& action)>;

// Shows the warning and returns when it has been dismissed.
void showWarning(QWidget* owner, const QString& text);

// Shows the warning with a button for `action` beside OK (OK is the default, so Enter and Escape
// dismiss it); true when the user chose the action.
bool showWarningWithAction(QWidget* owner, const QString& text, const QString& action);

// Shows a report of `lines` (the last one sums it up) with the information icon, or the warning icon
// when `problem`. A report too long for the screen shows its last line, and the whole under Show
// Details. A replaced warning handler receives the whole report.
void showReport(QWidget* owner, const QStringList& lines, bool problem);

// Asks `text` with a button for `yes` and Cancel; Cancel is the default, so Enter and Escape change
// nothing. True for `yes`.
using QuestionHandler = std::function<bool(QWidget* owner, const QString& text, const QString& yes)>;
bool askQuestion(QWidget* owner, const QString& text, const QString& yes);

// Replace how warnings are shown and questions asked; an empty handler restores the message box.
void setWarningHandler(WarningHandler handler);
void setActionWarningHandler(ActionWarningHandler handler);
void setQuestionHandler(QuestionHandler handler);

}  // namespace rv
