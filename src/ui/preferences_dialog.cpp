/*
 * Builds a tabbed dialog from a table of settings and keeps the edits in private copies until
 * Save. The constructor fills draft_ from the current settings, shows it in the widgets, reads the
 * widgets back and keeps the outcome as shown_. Save collects the widgets into draft_, writes what
 * differs from shown_ to SETUP.INI and then applies the settings to the running program; Cancel
 * does neither. The modem test runs on a helper thread with the values on screen, and its result
 * returns through a mutex-guarded slot and a queued call.
 */
#include "ui/preferences_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>
#include <mutex>
#include <optional>

#include "app/startup.h"
#include "config/file_update.h"
#include "modem/modem_probe.h"
#include "platform/device_name.h"
#include "platform/rundir.h"
#include "platform/serial_devices.h"
#include "portshare/control_client.h"
#include "portshare/control_socket.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/banner_layout.h"
#include "ui/busy_pointer.h"
#include "ui/preferences_lists.h"

namespace rv {

namespace {

// ORDER PAGES: the pages in the order they are shown.
enum class Page : uint8_t { Modem, Sounds, Desktop, Paging, Network, Import };
// One title for each Page value, in the same order. The constructor makes the tabs by looping over
// these and then picks a field's form by the number of its Page, so Network, whose value is 4,
// must have the fifth title.
constexpr const char* kPageTitles[] = {"&Modem",  "Sou&nds and speech", "D&esktop",
                                       "Pa&ging", "Net&work",           "Im&port"};

// One setting on a page: its key in kSettings and its label ('&' before the mnemonic). A number's
// spin box takes any number the file can hold, so that a value nobody touched is saved as it was.
struct PreferenceField {
    Page page;
    std::string_view key;
    std::string_view label;
};

// Every setting a user would change. Not here: the windows' places (the windows keep them),
// ModemType and PageDelay (kept for reference only).
constexpr PreferenceField kPreferenceFields[] = {
    {Page::Modem, "Port", "De&vice:"},
    {Page::Modem, "Baud", "Speed (&baud):"},
    {Page::Modem, "Parity", "Pa&rity:"},
    {Page::Modem, "DataBits", "D&ata bits:"},
    {Page::Modem, "StopBits", "St&op bits:"},
    {Page::Modem, "ModemInitString", "&Init string:"},
    {Page::Modem, "LockDir", "&Lock folder:"},
    {Page::Modem, "PortReopenDelay", "Take a lent port bac&k after (s):"},
    {Page::Sounds, "MuteSounds", "M&ute sounds"},
    {Page::Sounds, "Speak", "Spea&k callers:"},
    {Page::Sounds, "SpeechVoice", "&Voice:"},
    {Page::Desktop, "Notifications", "Desktop no&tifications"},
    {Page::Desktop, "TrayIcon", "Tray &icon"},
    {Page::Desktop, "CloseToTray", "The &close button hides the window to the tray"},
    {Page::Desktop, "StretchPicture", "Stretc&h the picture to fit"},
    {Page::Desktop, "SaveNamesOnExit", "Save NAME.INI on e&xit"},
    {Page::Paging, "Pager", "Paging ena&bled"},
    {Page::Paging, "PagerSch", "Page in the &ranges"},
    {Page::Paging, "PagerAT", "Page at the &times"},
    {Page::Paging, "PagerSchAtOverride", "&Override the schedule and page now"},
    {Page::Paging, "PagerLogging", "&Log pages"},
    {Page::Paging, "PageWho", "Pager &id:"},
    {Page::Network, "MqttBroker", "&Broker URL:"},
    {Page::Network, "MqttTopic", "&Topic prefix:"},
    {Page::Network, "MqttUser", "&User:"},
    {Page::Network, "MqttPasswordFile", "Password &file:"},
    {Page::Network, "MqttRetryMax", "Longest wait between &retries (s):"},
    {Page::Network, "MqttMissedAfter", "A late call is logged as misse&d after (s):"},
    {Page::Network, "LineName", "&Line name:"},
    {Page::Network, "MqttClientId", "Client &id:"},
    {Page::Network, "MqttCaFile", "C&A file:"},
    {Page::Network, "MqttCertFile", "Client &certificate:"},
    {Page::Network, "MqttKeyFile", "Client &key:"},
    {Page::Import, "ImportCountryCode", "&Country calling code:"},
    {Page::Import, "ImportNationalPrefix", "Nati&onal prefix:"},
};

// Evaluated by the static_assert below, so a mistyped key stops the build. The constructor can
// then index kSettings with settingIndex() without checking for a negative result.
constexpr bool everyFieldIsASetting() {
    for (const PreferenceField& f : kPreferenceFields)
        if (settingIndex(f.key) < 0) return false;
    return true;
}
static_assert(everyFieldIsASetting(), "a row of kPreferenceFields names no setting");

constexpr int kBaudRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string numberOfRow(const Setting& row, const AppState& s) {
    return std::to_string(s.*row.number);
}

}  // namespace

// What a test's helper thread hands the dialog, under a mutex of ours: the thread checker sees it,
// where it cannot see the locks inside Qt that carry a queued call's own data. The dialog, gone
// before the test ends, is set to null so that the thread's result is dropped.
struct ProbeHandOver {
    // Guards both members below. The test's thread and the dialog each hold this struct by
    // shared_ptr, so it lives until the later of the two lets go.
    std::mutex mutex;
    PreferencesDialog* dialog = nullptr;
    std::optional<ProbeResult> result;
};

PreferencesDialog::PreferencesDialog(AppState& state, bool firstStart, QWidget* parent)
    : QDialog(parent), state_(state), draft_(std::make_unique<AppState>()) {
    setWindowTitle(firstStart ? QStringLiteral("Welcome to Ringvane")
                              : QStringLiteral("Preferences - Ringvane"));
    currentSettings(state_, *draft_);
    handOver_ = std::make_shared<ProbeHandOver>();
    handOver_->dialog = this;

    pages_ = new QTabWidget(this);
    std::vector<QFormLayout*> forms;
    for (const char* title : kPageTitles) {
        auto* page = new QWidget(pages_);
        forms.push_back(new QFormLayout(page));
        pages_->addTab(page, QString::fromLatin1(title));
    }
    for (const PreferenceField& f : kPreferenceFields) {
        const Setting& row = kSettings[settingIndex(f.key)];
        QFormLayout* form = forms[static_cast<std::size_t>(f.page)];
        QWidget* widget = makeWidget(row, f.label);
        // A new QSpinBox accepts 0 to 99 and clamps what it is given, so without this range fill()
        // would turn a delay of 300 into 99. Baud has a combo box instead and is left alone here.
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) spin->setRange(INT_MIN, INT_MAX);
        fields_.push_back({&row, widget});
        if (row.kind == SettingKind::Switch)
            form->addRow(QString(), widget);
        else
            form->addRow(qs(f.label), widget);
        if (f.key == "Port") {
            test_ = new QPushButton(QStringLiteral("&Test modem"), this);
            test_->setToolTip(
                QStringLiteral("Ask the modem who it is and which caller-ID command it takes"));
            connect(test_, &QPushButton::clicked, this, &PreferencesDialog::testModem);
            testResult_ = new QLabel(this);
            testResult_->setWordWrap(true);
            // Wide enough that a sentence takes two lines, not a column of them.
            testResult_->setMinimumWidth(360);
            testResult_->setAccessibleName(QStringLiteral("Test result"));
            testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto* testRow = new QHBoxLayout;
            testRow->addWidget(test_);
            testRow->addWidget(testResult_, 1);
            form->addRow(QString(), testRow);
        }
    }
    ringWaves_ = new RingWaveList(state_, this);
    auto* ringLabel = new QLabel(QStringLiteral("Ring sounds for callers not &listed:"), this);
    ringLabel->setBuddy(ringWaves_->list());
    forms[static_cast<std::size_t>(Page::Sounds)]->addRow(ringLabel);
    forms[static_cast<std::size_t>(Page::Sounds)]->addRow(ringWaves_);
    schedule_ = new ScheduleEditor(this);
    auto* scheduleLabel = new QLabel(QStringLiteral("Sc&hedule:"), this);
    scheduleLabel->setBuddy(schedule_->list());
    forms[static_cast<std::size_t>(Page::Paging)]->addRow(scheduleLabel);
    forms[static_cast<std::size_t>(Page::Paging)]->addRow(schedule_);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAccessibleName(QStringLiteral("Problem"));
    problem_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    if (firstStart) {
        auto* welcome = new QLabel(
            QStringLiteral(
                "Ringvane shows who is calling, through a modem on your telephone line. Choose the "
                "modem's device, try it with Test modem, and save: Ringvane listens for calls at once. "
                "Everything else can wait; it is all under File > Preferences."),
            this);
        welcome->setWordWrap(true);
        layout->addWidget(welcome);
    }
    layout->addWidget(pages_, 1);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    // fill() uses every field and both list editors, so it can run only after the last of them is
    // made.
    fill();
    // What the widgets show, read back: a field that cannot show a value as it is counts as changed
    // only when the user changes it.
    shown_ = std::make_unique<AppState>();
    // Whatever a widget could not show as it was changes draft_ here, and shown_ takes the same
    // values. If a choice's number matches no item, fill() selects the first item; both copies
    // then hold that item's number, and Save sees no edit.
    collect();
    copySettings(*draft_, *shown_);
    pages_->setCurrentIndex(static_cast<int>(Page::Modem));
}

PreferencesDialog::~PreferencesDialog() {
    // This runs before QObject's own destructor. Taking the mutex waits out a thread that is just
    // posting its wake-up, and one that finishes later finds null and posts nothing. A wake-up
    // already queued is dropped by Qt along with the object.
    std::lock_guard lock(handOver_->mutex);
    handOver_->dialog = nullptr;
}

namespace {

// The widget a setting's kind takes; Baud gets the usual speeds to choose from.
QWidget* valueWidget(const Setting& row, std::string_view label, QWidget* parent) {
    switch (row.kind) {
    case SettingKind::Switch: return new QCheckBox(qs(label), parent);
    case SettingKind::Number: {
        if (row.key != "Baud") return new QSpinBox(parent);
        auto* baud = new QComboBox(parent);
        baud->setEditable(true);
        // The validator limits what can be typed to whole numbers from 0 up. setEditText() in
        // fill() is not held to it, so a number from the settings appears as it is.
        baud->setValidator(new QIntValidator(0, INT_MAX, baud));
        for (int rate : kBaudRates) baud->addItem(QString::number(rate));
        return baud;
    }
    case SettingKind::Text: return new QLineEdit(parent);
    case SettingKind::StopBits:
    case SettingKind::Choice: {
        auto* choices = new QComboBox(parent);
        // The item's data holds the number and its text only the word shown, so fill() and
        // collect() match by value and not by position.
        for (const Choice& c : row.choices) choices->addItem(qs(c.word), c.value);
        return choices;
    }
    // A Position setting gets no widget, and makeWidget uses the returned pointer at once, so
    // kPreferenceFields must name no setting of that kind.
    case SettingKind::Position: break;
    }
    return nullptr;
}

}  // namespace

QWidget* PreferencesDialog::makeWidget(const Setting& row, std::string_view label) {
    QWidget* widget = row.key == "Port" ? makePortChooser() : valueWidget(row, label, this);
    // Screen readers get the label without its mnemonic mark and colon: "De&vice:" becomes
    // "Device".
    QString name = qs(label);
    name.remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    widget->setAccessibleName(name);
    widget->setObjectName(qs(row.key));
    return widget;
}

// The devices present, by-id names first with the USB product; the text stays editable for a name the
// list does not have (COM1, a path of one's own).
QComboBox* PreferencesDialog::makePortChooser() {
    auto* port = new QComboBox(this);
    port->setEditable(true);
    port->setInsertPolicy(QComboBox::NoInsert);
    port->setMinimumContentsLength(36);
    for (const SerialDevice& d : listSerialDevices()) {
        const QString path = QString::fromStdString(d.path);
        QString shown = path;
        if (!d.product.empty()) shown += QStringLiteral("  (%1)").arg(QString::fromStdString(d.product));
        port->addItem(shown, path);
    }
    // Choosing an item puts its path, not its description, into the field.
    connect(port, &QComboBox::activated, port,
            [port](int index) { port->setEditText(port->itemData(index).toString()); });
    return port;
}

QWidget* PreferencesDialog::field(std::string_view key) const {
    for (const Field& f : fields_)
        if (f.row->key == key) return f.widget;
    return nullptr;
}

// Copies draft_ into the widgets; collect() does the reverse. The static_casts in both rest on
// valueWidget and makePortChooser having made the matching class for the row's kind, so a change
// of widget there must be followed in both.
void PreferencesDialog::fill() {
    for (const Field& f : fields_) {
        const Setting& row = *f.row;
        switch (row.kind) {
        case SettingKind::Switch:
            static_cast<QCheckBox*>(f.widget)->setChecked(draft_->flags.test(row.flagBit));
            break;
        case SettingKind::Number:
            if (auto* spin = qobject_cast<QSpinBox*>(f.widget))
                spin->setValue((*draft_).*row.number);
            else
                static_cast<QComboBox*>(f.widget)->setEditText(qs(numberOfRow(row, *draft_)));
            break;
        case SettingKind::Text:
            if (auto* port = qobject_cast<QComboBox*>(f.widget))
                port->setEditText(displayString(row.text.get(*draft_)));
            else
                static_cast<QLineEdit*>(f.widget)->setText(displayString(row.text.get(*draft_)));
            break;
        case SettingKind::StopBits:
        case SettingKind::Choice: {
            auto* choices = static_cast<QComboBox*>(f.widget);
            // findData() returns -1 when no item holds the number. Index 0 then keeps the box from
            // standing empty, since collect() would read its missing data as 0.
            choices->setCurrentIndex(std::max(0, choices->findData((*draft_).*row.number)));
            break;
        }
        case SettingKind::Position: break;
        }
    }
    ringWaves_->fill(*draft_);
    schedule_->fill(*draft_);
}

// Can run any number of times: settings(), testModem() and accept() each call it first, so that
// draft_ matches the screen. It leaves state_ alone.
void PreferencesDialog::collect() {
    for (const Field& f : fields_) {
        const Setting& row = *f.row;
        switch (row.kind) {
        case SettingKind::Switch:
            draft_->flags.assign(row.flagBit, static_cast<QCheckBox*>(f.widget)->isChecked());
            break;
        case SettingKind::Number:
            if (auto* spin = qobject_cast<QSpinBox*>(f.widget))
                (*draft_).*row.number = spin->value();
            else
                (*draft_).*row.number = static_cast<QComboBox*>(f.widget)->currentText().toInt();
            break;
        case SettingKind::Text: {
            const QString text = qobject_cast<QComboBox*>(f.widget)
                                     ? static_cast<QComboBox*>(f.widget)->currentText()
                                     : static_cast<QLineEdit*>(f.widget)->text();
            // A text shown as Latin-1 (it was no UTF-8) goes back as it came.
            const std::string was(row.text.get(*draft_));
            // Text is trimmed only when it differs from the draft, so a stored value with spaces
            // around it stays as it was while nobody edits it. Typing " ATZ" over "AT" stores
            // "ATZ".
            if (text != displayString(was)) row.text.set(*draft_, text.trimmed().toStdString());
            break;
        }
        case SettingKind::StopBits:
        case SettingKind::Choice:
            (*draft_).*row.number = static_cast<QComboBox*>(f.widget)->currentData().toInt();
            break;
        case SettingKind::Position: break;
        }
    }
    ringWaves_->collect(*draft_);
    schedule_->collect(*draft_);
}

const AppState& PreferencesDialog::settings() {
    collect();
    return *draft_;
}

QString PreferencesDialog::testResult() const {
    return testResult_->text();
}

QString PreferencesDialog::problem() const {
    // isHidden() asks only about the label's own hide(); isVisible() would also be false while the
    // dialog itself is not on screen.
    return problem_->isHidden() ? QString() : problem_->text();
}

void PreferencesDialog::accept() {
    collect();
    if (const std::string refused = unwritableSetting(*draft_); !refused.empty()) {
        problem_->setText(
            QStringLiteral("Not saved: %1, which SETUP.INI cannot hold.").arg(displayString(refused)));
        problem_->show();
        return;
    }
    const AppState& edited = *draft_;
    const AppState& shown = *shown_;
    // Passing shown beside edited lets copyChanges tell the user's changes from values that were
    // merely displayed. The lambda changes `file` in place.
    const FileUpdate written =
        changeSetupFile([&](AppState& file) { copyChanges(edited, shown, file); });
    // After a failed write the dialog stays open with its fields as they are, so Save can be
    // pressed again, and nothing has been applied to the running program.
    if (written != FileUpdate::Done) {
        problem_->setText(
            written == FileUpdate::Busy
                ? QStringLiteral("SETUP.INI is being written by another program; try again.")
                : QStringLiteral("SETUP.INI could not be saved; errlog.txt says why."));
        problem_->show();
        return;
    }
    // Reached only once the file is written. saved() is emitted before the dialog closes, so
    // directly connected slots run while it is still open.
    applySettingsFile(state_, apply_);
    emit saved();
    QDialog::accept();
}

// Takes its values from a fresh currentSettings() call and not from the dialog's draft, which is
// why accept() writes SETUP.INI first. With an empty `apply` it calls applySettings itself, with a
// WorkerThreads that holds no threads.
void applySettingsFile(AppState& state, const std::function<void(const AppState&)>& apply) {
    auto settings = std::make_unique<AppState>();
    currentSettings(state, *settings);
    {
        // A new port or line is opened at once: the modem thread's current pass ends first.
        BusyPointer busy;
        if (apply) {
            apply(*settings);
        } else {
            WorkerThreads none;
            applySettings(state, none, *settings);
        }
    }
    noteSettingsFromFile(state);
}

namespace {

// The monitor's device is borrowed for a test as another program borrows it: CLOSE and OPEN over the
// monitor's own control socket. The server answers CLOSE once the modem thread has let go (within
// 3 s) and OPEN after its pause; a busy server may keep the request waiting a little longer.
constexpr int kLoanReplyMs = 10000;

// Any answer but Ok counts as false. The wait can last up to kLoanReplyMs, 10 s, so this belongs
// on the test's helper thread and not on the one that draws the window.
bool askMonitor(uint32_t action, const std::string& portName) {
    return askControlServer(runPath(kControlSocketName), controlRequest(action, portName),
                            {kLoanReplyMs}) == ControlAnswer::Ok;
}

// The first function borrows the port and reports whether the monitor gave it up; the second hands
// it back, and its answer is dropped.
const PortLoan kControlSocketLoan{
    [](const std::string& portName) { return askMonitor(control_action::close, portName); },
    [](const std::string& portName) { askMonitor(control_action::open, portName); },
};

}  // namespace

void PreferencesDialog::testModem() {
    // The test uses what is on the screen, saved or not. The thread gets its own copy of the probe
    // settings, because the draft can change while it runs.
    collect();
    const ProbeSettings settings = probeSettingsOf(*draft_);
    // showTestResult() turns the button on again, so one dialog runs one test at a time.
    test_->setEnabled(false);
    const QString device = QString::fromStdString(devicePathFor(settings.portName));
    testResult_->setText(QStringLiteral("Testing the modem at %1...").arg(device));
    // The lambda holds this pointer and not `this`, since the dialog may be gone before the probe
    // ends. `state` is captured by reference and must outlive the helper thread.
    std::shared_ptr<ProbeHandOver> handOver = handOver_;
    AppState& state = state_;
    const bool started =
        state.helpers.start("rv-modem-test", [&state, settings, handOver](std::stop_token stop) {
            // The probe runs before the lock is taken; otherwise closing the dialog would block in
            // its destructor until the probe ended.
            ProbeResult result = probeModem(state, settings, kControlSocketLoan, stop);
            std::lock_guard lock(handOver->mutex);
            handOver->result = std::move(result);
            // Only a wake-up crosses through Qt; the result waits above.
            if (handOver->dialog)
                QMetaObject::invokeMethod(handOver->dialog, "takeTestResult", Qt::QueuedConnection);
        });
    // No thread will report in this case, so the failure is shown at once, which also brings the
    // button back.
    if (!started) showTestResult(ProbeResult{.sentence = "The test could not be started."});
}

// The queued call names this method as a string, so a rename must be made in testModem too. The
// swap empties the slot, and a second call finds nothing to show.
void PreferencesDialog::takeTestResult() {
    std::optional<ProbeResult> result;
    {
        std::lock_guard lock(handOver_->mutex);
        result.swap(handOver_->result);
    }
    if (result) showTestResult(*result);
}

void PreferencesDialog::showTestResult(const ProbeResult& result) {
    testResult_->setText(QString::fromStdString(result.sentence));
    // A result without caller ID is shown in red; the empty style sheet takes the red away after a
    // better one.
    testResult_->setStyleSheet(result.callerId ? QString() : QStringLiteral("color: #b01c1c;"));
    test_->setEnabled(true);
    emit testFinished();
}

}  // namespace rv
