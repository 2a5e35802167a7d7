#pragma once
// The program's warning boxes (title "Ringvane", one OK button, the warning icon), behind one seam:
// a test replaces the handler so that no modal box waits for a click.

#include <QString>

#include <functional>

class QWidget;

namespace rv {

using WarningHandler = std::function<void(QWidget* owner, const QString& text)>;

// Shows the warning and returns when it has been dismissed.
void showWarning(QWidget* owner, const QString& text);

// Replaces how warnings are shown; an empty handler restores the message box.
void setWarningHandler(WarningHandler handler);

}  // namespace rv
