#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/modem_thread.h"
#include "calls/call_handling.h"
#include "config/config_files.h"
#include "config/file_io.h"
#include "config/file_update.h"
#include "log/log.h"
#include "modem/serial_port.h"
#include "mqtt/link_state.h"
#include "mqtt/mqtt_link.h"
#include "mqtt/password_file.h"
#include "mqtt/topics.h"
#include "paging/scheduler.h"
#include "platform/thread_name.h"
#include "portshare/control_socket.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace rv {

namespace {

// Takes the port away from the modem thread and closes it (outside the lock: closing waits for the
// output to drain).
void closeModemPort(AppState& state) {
    SerialPortPtr port;
    {
        std::lock_guard lock(state.portMutex);
        port = std::move(state.modemPort);
    }
    port.reset();
    std::lock_guard lock(state.portMutex);
    if (!state.modemPort) state.portLock.release();
}

// The PortReopenDelay setting: the first attempt after a release, and the later ones as often when
// that is shorter than their usual minute.
void applyReopenDelay(AppState& state) {
    const int delayMs = std::max(state.reopenDelay, 1) * 1000;
    state.modemTiming.reopenFirstMs = delayMs;
    state.modemTiming.reopenEveryMs = std::min(state.modemTiming.reopenEveryMs, delayMs);
}

// A copy without a modem keeps at most this many received calls that its modem thread has not yet
// announced (each plays its sound first); older ones are dropped.
constexpr std::size_t kRemoteCallsMax = 64;

// The link's thread: a call another copy published joins the calls for the modem thread to announce.
// The errlog line of a call dropped to make room, else empty (the link writes it, folded in a flood).
std::string receiveCall(AppState& state, const CallRecord& call) {
    std::string dropped;
    {
        std::lock_guard lock(state.remoteMutex);
        if (state.remoteCalls.size() >= kRemoteCallsMax) {
            dropped = state.remoteCalls.front().time + " from " + state.remoteCalls.front().number;
            state.remoteCalls.pop_front();
        }
        state.remoteCalls.push_back(call);
    }
    state.modemWake.raise();
    if (dropped.empty()) return "";
    return "MQTT: " + std::to_string(kRemoteCallsMax) +
           " received calls wait to be announced; the oldest, " + dropped + ", is dropped";
}

// The TLS files of the settings; for a broker without TLS, a line in errlog.txt says they are not
// used.
TlsFiles tlsFilesOf(const AppState& state, const MqttSettings& s) {
    TlsFiles files;
    files.caFile = textOf(state.mqttCaFile);
    files.certFile = textOf(state.mqttCertFile);
    files.keyFile = textOf(state.mqttKeyFile);
    if (!s.broker.tls && !(files.caFile + files.certFile + files.keyFile).empty())
        appendToErrorLog("MqttCaFile, MqttCertFile and MqttKeyFile are not used: MqttBroker \"" +
                         urlWithoutLogin(s.url) + "\" is no mqtts:// URL\n");
    return files;
}

// The link to the broker the settings name, started; null when there is none (or it cannot be used:
// errlog.txt says why).
std::unique_ptr<MqttLink> linkToBroker(AppState& state) {
    MqttSettings s;
    s.url = textOf(state.mqttBroker);
    if (s.url.empty()) return nullptr;
    std::string why;
    std::optional<BrokerAddress> broker = parseBrokerUrl(s.url, why);
    if (!broker) {
        appendToErrorLog("MqttBroker \"" + urlWithoutLogin(s.url) + "\" is not used: " + why + "\n");
        return nullptr;
    }
    s.broker = *broker;
    s.prefix = textOf(state.mqttTopic);
    s.publish = !state.modemless;
    s.subscribe = state.modemless;
    if (s.prefix.empty()) {
        appendToErrorLog("MqttTopic is empty: no calls go to or come from the broker\n");
        return nullptr;
    }
    // A wildcard lets a screen hear several lines ("ringvane/+"); no message can be published to one.
    if (s.publish && s.prefix.find_first_of("+#") != std::string::npos) {
        appendToErrorLog("MqttTopic \"" + s.prefix +
                         "\" holds a wildcard, which only a copy without a modem may use: calls are not published\n");
        return nullptr;
    }
    if (s.subscribe && !screenFilters(s.prefix, why)) {
        appendToErrorLog("MqttTopic \"" + s.prefix + "\" is no topic a broker takes (" + why +
                         "): no calls are heard\n");
        return nullptr;
    }
    s.user = textOf(state.mqttUser);
    const std::string passwordFile(textOf(state.mqttPasswordFile));
    if (!passwordFile.empty()) {
        s.password = readPasswordFile(passwordFile.c_str(), why);
        if (!s.password)
            appendToErrorLog("MqttPasswordFile " + passwordFile + " is refused: it " + why +
                             ". Ringvane connects to the broker without a password; the file must be yours and "
                             "readable by you alone (chmod 600)\n");
    }
    s.host = thisHostName();
    s.line = textOf(state.lineName);
    s.clientId = textOf(state.mqttClientId);
    s.tls = tlsFilesOf(state, s);
    s.retryMaxMs = std::max(state.mqttRetryMax, 1) * 1000;
    s.missedAfterSeconds = std::max(state.mqttMissedAfter, 0);
    removeStaleTempFilesOf(kMqttStateFile);
    s.loadState = [] {
        std::string text;
        return loadTextFile(kMqttStateFile, text) ? text : std::string();
    };
    s.saveState = [](std::string_view text) { replaceFile(kMqttStateFile, text); };
    auto link = std::make_unique<MqttLink>(
        std::move(s), [&state](const CallRecord& call) { return receiveCall(state, call); });
    if (!link->start()) return nullptr;
    return link;
}

}  // namespace

bool readStartupFiles(AppState& state) {
    removeStaleTempFiles();
    // Missing is not broken: only a file that is there can have errors.
    auto readIfThere = [&state](const char* file) {
        if (::access(file, F_OK) != 0 && errno == ENOENT) return 0;
        return readConfigFile(state, file);
    };
    const int setupResult = readIfThere(kSetupFile);
    // What SETUP.INI said; settings that NAME.INI holds count as the record's own, and go to
    // SETUP.INI at exit.
    noteSettingsInFile(state);
    const int nameResult = readIfThere(kNameFile);
    return setupResult != 0 || nameResult != 0;
}

bool openTraceFile(AppState& state) {
    std::FILE* file = std::fopen(kTraceFile, "wb");
    if (!file) return false;
    // Every byte is on disk as soon as it is written.
    std::setvbuf(file, nullptr, _IONBF, 0);
    state.traceFile = file;
    return true;
}

struct WorkerThreads::Impl {
    AppState* state = nullptr;
    std::jthread modem;
    std::jthread scheduler;
    std::unique_ptr<ControlSocketServer> control;
    std::unique_ptr<MqttLink> mqtt;
};

WorkerThreads::WorkerThreads() : impl_(std::make_unique<Impl>()) {}

WorkerThreads::~WorkerThreads() { join(); }

// A thread that cannot be started is not reported; the program runs without it.
void WorkerThreads::start(AppState& state) {
    if (running()) return;
    impl_->state = &state;
    applyReopenDelay(state);
    state.modemless = textOf(state.portName).empty() && !textOf(state.mqttBroker).empty();
    impl_->mqtt = linkToBroker(state);
    if (impl_->mqtt && !state.modemless) state.callListener = impl_->mqtt.get();
    try {
        impl_->modem = std::jthread([&state](std::stop_token stop) {
            nameThisThread("rv-modem");
            modemLoop(state, stop);
        });
    } catch (const std::system_error&) {
    }
    try {
        impl_->scheduler = std::jthread([&state](std::stop_token stop) {
            nameThisThread("rv-scheduler");
            schedulerThread(state, stop);
        });
    } catch (const std::system_error&) {
    }
    // When another copy already serves the socket, this copy runs without one.
    impl_->control = std::make_unique<ControlSocketServer>(state);
    impl_->control->start();
}

void WorkerThreads::requestStop() {
    impl_->modem.request_stop();
    impl_->scheduler.request_stop();
}

void WorkerThreads::join() {
    requestStop();
    if (impl_->control) impl_->control->stop();
    impl_->control.reset();
    if (impl_->scheduler.joinable()) impl_->scheduler.join();
    if (impl_->modem.joinable()) impl_->modem.join();
    // With the modem thread gone, nothing announces any more: the link says goodbye.
    if (impl_->state) impl_->state->callListener = nullptr;
    if (impl_->mqtt) impl_->mqtt->stop();
    impl_->mqtt.reset();
    // Helpers the modem thread started up to its last pass (a port reopen, a caller program).
    if (impl_->state) impl_->state->helpers.stopAll();
    impl_->state = nullptr;
}

bool WorkerThreads::running() const {
    return impl_->modem.joinable() || impl_->scheduler.joinable() || impl_->control != nullptr || impl_->mqtt != nullptr;
}

namespace {

// Stops the workers and their helpers, and closes the port: for the shut-down and for new settings.
void stopWorkers(AppState& state, WorkerThreads& workers) {
    workers.requestStop();
    // A sound playing on the modem thread would hold it (and the port) for its whole length.
    state.helpers.stopAll();
    closeModemPort(state);
    workers.join();
    closeModemPort(state);
}

// Settings that may change while the workers run: the live rows, every other bit of the atomic flag
// word, and the import's, which only the main thread reads.
bool changesWhileRunning(const Setting& row) {
    return row.live || row.kind == SettingKind::Switch || row.key == "ImportCountryCode" ||
           row.key == "ImportNationalPrefix";
}

}  // namespace

void applySettings(AppState& state, WorkerThreads& workers, const AppState& settings) {
    bool stopNeeded = !sameSchedule(state, settings) || !sameRingWaves(state, settings);
    for (const Setting& row : kSettings)
        if (row.kind != SettingKind::Position && !changesWhileRunning(row) &&
            !sameSetting(row, state, settings))
            stopNeeded = true;
    const bool running = workers.running();
    if (stopNeeded && running) stopWorkers(state, workers);
    for (const Setting& row : kSettings)
        if (row.kind != SettingKind::Position && (stopNeeded || changesWhileRunning(row)))
            copySetting(row, settings, state);
    if (stopNeeded) {
        copySchedule(settings, state);
        copyRingWaves(settings, state);
    }
    noteSettingsInFile(state, settings);
    if (stopNeeded && running) {
        {
            std::lock_guard lock(state.textMutex);
            state.modemStatus = ModemStatus{};
        }
        state.modemTiming = ModemTiming{};
        workers.start(state);
    }
}

void shutDownCore(AppState& state, WorkerThreads& workers) {
    saveSettingChanges(state);
    if (state.flags.test(flag::saveNamesOnExit)) saveNamesAtExit(state);
    stopWorkers(state, workers);
    // With the modem thread gone, a call still open is ended here: its caller's line is in log.txt
    // whole and its summary joins the pending page text, as at the end of its timer.
    endCallAtExit(state);
    if (state.traceFile) {
        std::fclose(state.traceFile);
        state.traceFile = nullptr;
    }
}

}  // namespace rv
