#pragma once
// File > Preferences...: every setting a user would change, on six pages (Modem, Sounds and speech,
// Desktop, Paging, Network, Import), and the first-start assistant, which is the same dialog opened
// on its Modem page with a word of welcome when Ringvane starts without a SETUP.INI.
//
// One table (kPreferenceFields, preferences_dialog.cpp) lays the pages out: each row names a setting
// of kSettings (state/settings.h), its page and its label; the widget follows from the setting's kind
// (a check box for Enabled/Disabled, a spin box for a number, a line for a text, a list for a
// choice). Two settings have widgets of their own: Port lists the serial devices present, and Baud
// the usual speeds. The lists of SETUP.INI have editors of their own (ui/preferences_lists.h).
//
// The dialog edits a record of its own, filled with what SETUP.INI says now and what the running
// monitor changed since (currentSettings, config/file_update.h). Save writes to SETUP.INI, at once
// and in its own text (updateSetupFile), the settings the user changed in the dialog, and nothing
// else: what an editor wrote to the file meanwhile stays. The running monitor then takes what the
// file says (applySettings, app/startup.h, given by the desktop). Test modem runs on a helper thread (state.helpers) and
// reports through a queued call, so the window never waits for the modem.

#include <QDialog>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace rv {

struct AppState;
struct ProbeResult;
struct ProbeHandOver;
struct Setting;
class RingWaveList;
class ScheduleEditor;

// The running monitor takes what SETUP.INI says now, with its own changes since it last agreed with
// the file (the windows' places, options switched in the menus): through `apply` (applySettings with
// the running workers), or, without one, as applySettings does with no worker running. Afterwards
// the record agrees with the file. After Preferences saved, and when the user asks for a SETUP.INI
// an editor changed to be read again.
void applySettingsFile(AppState& state, const std::function<void(const AppState&)>& apply);

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(AppState& state, bool firstStart, QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    // What Save hands the running monitor. Without one, the record takes the settings as
    // applySettings does with no worker running.
    void setApplier(std::function<void(const AppState&)> apply) { apply_ = std::move(apply); }

    // Save: SETUP.INI written, the settings applied, the dialog closed; a problem keeps it open.
    void accept() override;
    // Test modem, with the modem settings the dialog holds now.
    void testModem();

    // The widget of a setting by its key, the modem test's outcome, a problem that kept Save from
    // saving, the settings as the widgets hold them (for tests and the screenshot's script).
    QWidget* field(std::string_view key) const;
    QTabWidget* pages() const { return pages_; }
    QPushButton* testButton() const { return test_; }
    QString testResult() const;
    QString problem() const;
    const AppState& settings();

signals:
    void saved();
    void testFinished();

private slots:
    // On the main thread, woken by the test's helper thread: shows the result it handed over.
    void takeTestResult();

private:
    struct Field {
        const Setting* row;
        QWidget* widget;
    };

    QWidget* makeWidget(const Setting& row, std::string_view label);
    QComboBox* makePortChooser();
    void fill();
    void collect();
    void showTestResult(const ProbeResult& result);

    AppState& state_;
    std::unique_ptr<AppState> draft_;
    std::unique_ptr<AppState> shown_;  // the settings as the dialog showed them first
    std::function<void(const AppState&)> apply_;
    std::vector<Field> fields_;
    QTabWidget* pages_;
    RingWaveList* ringWaves_;
    ScheduleEditor* schedule_;
    QPushButton* test_;
    QLabel* testResult_;
    QLabel* problem_;
    std::shared_ptr<ProbeHandOver> handOver_;  // shared with a test's helper thread
};

}  // namespace rv
