/*
 * Lets the user edit the ring sounds and the weekly page schedule as two lists, and carries them
 * between a settings record and the screen. For both, fill empties the list and rebuilds it from
 * the record, the buttons then change only the list, and collect writes the list back over the
 * record's own, so nothing reaches the record before collect runs. The list items are the only
 * store in between: a ring sound is its item's text, while a schedule entry is six numbers in the
 * item's data, with the text made for display.
 */
#include "ui/preferences_lists.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>

#include "config/keywords.h"
#include "media/wave.h"
#include "state/app_state.h"
#include "ui/banner_layout.h"
#include "ui/dialogs.h"

namespace rv {

// ---------------------------------------------------------------------------------------------------
// Ring sounds

RingWaveList::RingWaveList(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Ring sounds"));
    auto* add = new QPushButton(QStringLiteral("A&dd..."), this);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
    auto* play = new QPushButton(QStringLiteral("Pla&y"), this);
    connect(add, &QPushButton::clicked, this, [this] {
        // The same limit as in collect, which would drop a sound beyond it; at the limit the file
        // chooser doesn't even open.
        if (list_->count() >= kMaxRingWaves) return;
        if (auto path = chooseFile(this, QStringLiteral("Choose a ring sound"),
                                   QStringLiteral("Sounds (*.WAV)"), QStringLiteral("wav"))) {
            const QFileInfo chosen(*path);
            // A sound directly in the wav folder of the working directory is kept by name alone,
            // as ring.wav; one from elsewhere, a subfolder of wav included, by its full path.
            const bool inWav = chosen.absolutePath() == QDir(QStringLiteral("wav")).absolutePath();
            list_->addItem(inWav ? chosen.fileName() : chosen.absoluteFilePath());
        }
    });
    // Deleting an item also takes it out of its list; with no current item the pointer is null and
    // the delete does nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete list_->currentItem(); });
    connect(play, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = list_->currentItem())
            playWaveAsync(state_, item->text().toStdString());
    });
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, remove, play}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
}

void RingWaveList::fill(const AppState& settings) {
    list_->clear();
    for (int i = 0; i < settings.ringWaveCount && i < kMaxRingWaves; ++i)
        list_->addItem(displayString(textOf(settings.ringWaves[i])));
}

void RingWaveList::collect(AppState& settings) const {
    // The count serves as the next free slot, so it ends as the number of sounds written, zero for
    // an empty list.
    settings.ringWaveCount = 0;
    for (int i = 0; i < list_->count() && settings.ringWaveCount < kMaxRingWaves; ++i)
        setText(settings.ringWaves[settings.ringWaveCount++], list_->item(i)->text().toStdString());
}

// ---------------------------------------------------------------------------------------------------
// Page schedule

namespace {

// ORDER SCHEDKIND: the kinds as the list names them.
constexpr std::array<const char*, 3> kKindNames = {"page at", "clear at", "page from"};

// The day selectors of the chooser: the seven days from Monday, then the two that stand for several.
struct DayChoice {
    const char* text;
    // 0 to 6 name one day, counted from Sunday as the schedule array is indexed; the other two
    // values are for addScheduleEntry to spread.
    int selector;
};
constexpr DayChoice kDayChoices[] = {
    {"Monday", 1},
    {"Tuesday", 2},
    {"Wednesday", 3},
    {"Thursday", 4},
    {"Friday", 5},
    {"Saturday", 6},
    {"Sunday", 0},
    {"Monday to Thursday", kSelectorWeekDay},
    {"Every day", kSelectorEveryday},
};

// Only the minutes are padded to two digits: a Range entry ends in "page from 8:05 to 18:00", and
// the other kinds stop after the first time. kind indexes kKindNames unchecked, so it must be
// within 0 to 2.
QString entryText(int kind, int day, int hour, int minute, int endHour, int endMinute) {
    QString text = QStringLiteral("%1 %2 %3:%4")
                       .arg(QString::fromLatin1(keywordTextByValue(Tok::Day, Tok::Day, day)),
                            QString::fromLatin1(kKindNames[static_cast<std::size_t>(kind)]))
                       .arg(hour)
                       .arg(minute, 2, 10, QLatin1Char('0'));
    if (kind == static_cast<int>(SchedKind::Range))
        text += QStringLiteral(" to %1:%2").arg(endHour).arg(endMinute, 2, 10, QLatin1Char('0'));
    return text;
}

// An item keeps its entry in its data: kind, day, hour, minute, end hour, end minute.
constexpr int kEntryRole = Qt::UserRole;

}  // namespace

ScheduleEditor::ScheduleEditor(QWidget* parent) : QWidget(parent) {
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Page schedule"));
    kind_ = new QComboBox(this);
    // In the order of SchedKind, since addChosen takes the chosen index as the kind.
    kind_->addItems(
        {QStringLiteral("Page at"), QStringLiteral("Clear at"), QStringLiteral("Page from ... to")});
    kind_->setAccessibleName(QStringLiteral("Kind of entry"));
    day_ = new QComboBox(this);
    for (const DayChoice& d : kDayChoices) day_->addItem(QString::fromLatin1(d.text), d.selector);
    day_->setAccessibleName(QStringLiteral("Day"));
    from_ = new QTimeEdit(QTime(8, 0), this);
    from_->setDisplayFormat(QStringLiteral("H:mm"));
    from_->setAccessibleName(QStringLiteral("Time"));
    to_ = new QTimeEdit(QTime(18, 0), this);
    to_->setDisplayFormat(QStringLiteral("H:mm"));
    to_->setAccessibleName(QStringLiteral("Until"));
    to_->setEnabled(false);
    connect(kind_, &QComboBox::currentIndexChanged, this,
            [this](int kind) { to_->setEnabled(kind == static_cast<int>(SchedKind::Range)); });
    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    auto* remove = new QPushButton(QStringLiteral("Remo&ve"), this);
    connect(add, &QPushButton::clicked, this, &ScheduleEditor::addChosen);
    connect(remove, &QPushButton::clicked, this, [this] { delete list_->currentItem(); });

    auto* chooser = new QHBoxLayout;
    chooser->addWidget(day_);
    chooser->addWidget(kind_);
    chooser->addWidget(from_);
    auto* until = new QLabel(QStringLiteral("&until"), this);
    until->setBuddy(to_);
    chooser->addWidget(until);
    chooser->addWidget(to_);
    chooser->addWidget(add);
    chooser->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 1);
    layout->addLayout(chooser);
}

// Each day's entries stay together, in the order they were added, the days from Sunday: as the
// record holds them and SETUP.INI is written.
void ScheduleEditor::addEntry(int kind, int day, int hour, int minute, int endHour, int endMinute) {
    // The new entry goes before the first item of a later day, or at the end if there is none.
    // With items for days 0, 1, 1 and 3, an entry for day 1 goes in at index 3, after the other
    // two of its day.
    int at = list_->count();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(kEntryRole).toList().at(1).toInt() > day) {
            at = i;
            break;
        }
    auto* item = new QListWidgetItem(entryText(kind, day, hour, minute, endHour, endMinute));
    item->setData(kEntryRole, QVariantList{kind, day, hour, minute, endHour, endMinute});
    list_->insertItem(at, item);
}

void ScheduleEditor::addChosen() {
    const int kind = kind_->currentIndex();
    const int selector = day_->currentData().toInt();
    const QTime from = from_->time(), to = to_->time();
    // An end time counts only for a Range; the other kinds store 0:00 whatever the disabled field
    // shows.
    const int endHour = kind == static_cast<int>(SchedKind::Range) ? to.hour() : 0;
    const int endMinute = kind == static_cast<int>(SchedKind::Range) ? to.minute() : 0;
    // Spread as the reader spreads WeekDay and Everyday (state/schedule.h).
    DaySchedule week[kDaysPerWeek];
    addScheduleEntry(week, kind, selector, from.hour(), from.minute(), endHour, endMinute);
    // The week held nothing but this entry, so a count above zero marks just the days the selector
    // covers, and each gets an item of its own.
    for (int day = 0; day < kDaysPerWeek; ++day)
        if (week[day].count > 0) addEntry(kind, day, from.hour(), from.minute(), endHour, endMinute);
}

void ScheduleEditor::fill(const AppState& settings) {
    list_->clear();
    for (int day = 0; day < kDaysPerWeek; ++day) {
        const DaySchedule& d = settings.schedule[day];
        for (int i = 0; i < d.count && i < kMaxDayEntries; ++i) {
            const SchedEntry& e = d.entries[i];
            // The kind becomes an index into kKindNames, so one outside it must not reach
            // addEntry; collect then leaves that entry out of the record.
            if (e.kind < 0 || e.kind >= static_cast<int>(kKindNames.size()))
                continue;  // no file gives one
            addEntry(e.kind, day, e.hour, e.minute, e.endHour, e.endMinute);
        }
    }
}

void ScheduleEditor::collect(AppState& settings) const {
    // The week is built apart and then copied over the whole schedule, so entries removed from the
    // list don't linger in the record.
    DaySchedule week[kDaysPerWeek];
    for (int i = 0; i < list_->count(); ++i) {
        const QVariantList v = list_->item(i)->data(kEntryRole).toList();
        addDayEntry(week, v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt(),
                    v[5].toInt());
    }
    std::copy(std::begin(week), std::end(week), std::begin(settings.schedule));
}

}  // namespace rv
