#pragma once
// The two lists of SETUP.INI as the Preferences dialog edits them: the ring sounds for callers not
// listed (RingWav), and the weekly page schedule (PageTime, PageClear, PageFromTo).
//
// Each shows its list in the order SETUP.INI keeps it and takes it back into a record whole. The
// schedule is kept per weekday; an entry added for "Monday to Thursday" (the WeekDay of SETUP.INI)
// or "Every day" becomes one entry per day, as reading the file makes it.

#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace rv {

struct AppState;

class RingWaveList : public QWidget {
    Q_OBJECT
public:
    RingWaveList(AppState& state, QWidget* parent = nullptr);
    void fill(const AppState& settings);
    void collect(AppState& settings) const;
    QListWidget* list() const { return list_; }

private:
    AppState& state_;
    QListWidget* list_;
};

class ScheduleEditor : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleEditor(QWidget* parent = nullptr);
    void fill(const AppState& settings);
    void collect(AppState& settings) const;
    QListWidget* list() const { return list_; }
    // Adds what the row of choosers says (also the Add button's work).
    void addChosen();

    QComboBox* kindChooser() const { return kind_; }
    QComboBox* dayChooser() const { return day_; }
    QTimeEdit* fromChooser() const { return from_; }
    QTimeEdit* toChooser() const { return to_; }

private:
    void addEntry(int kind, int day, int hour, int minute, int endHour, int endMinute);

    QListWidget* list_;
    QComboBox* kind_;
    QComboBox* day_;
    QTimeEdit* from_;
    QTimeEdit* to_;
};

}  // namespace rv
