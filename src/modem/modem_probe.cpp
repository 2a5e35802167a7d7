/*
 * Runs one modem test from claiming the device to a sentence for the user. probeModem settles who
 * may use the device, opens a port of its own and hands it to testOnPort, which writes each
 * command and collects the answer through replyTo. ProbeResult gathers what succeeded and
 * ModemFailure what went wrong, and the sentence is built from one or the other. The order
 * matters: borrow, lock, open, test, close, unlock, give back, so that the device is free before
 * the monitor takes it again.
 */
#include "modem/modem_probe.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "modem/modem_control.h"
#include "modem/modem_failure.h"
#include "modem/serial_port.h"
#include "platform/clock.h"
#include "platform/device_name.h"
#include "platform/device_users.h"
#include "platform/stop_poll.h"
#include "state/app_state.h"
#include "state/text.h"

namespace rv {

namespace {

constexpr int kSettleAfterLineMs = 500;
constexpr int kAtReplyMs = 3000;
constexpr int kQueryReplyMs = 1500;
constexpr int kEnableReplyMs = 800;
constexpr int kReadStepMs = 100;

// Both names of a device, followed to the node they stand for.
bool sameDevice(const std::string& a, const std::string& b) {
    // Two empty paths would otherwise compare equal and pass for one device.
    if (a.empty() || b.empty()) return false;
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1),
               cb = std::filesystem::weakly_canonical(b, ec2);
    // If either path cannot be resolved, only identical spelling counts as the same device.
    return ec1 || ec2 ? a == b : ca == cb;
}

// Compares whole lines, so "BOOK" does not count as OK. In "\r\nOK\r\n" the first two lines are
// empty and the third matches. A last line without its end is compared too.
bool holdsLine(std::string_view reply, std::string_view word) {
    for (std::size_t at = 0; at < reply.size();) {
        std::size_t end = reply.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = reply.size();
        if (reply.substr(at, end - at) == word) return true;
        at = end + 1;
    }
    return false;
}

// What the modem says to the command just written: until a line OK or ERROR, the time limit, the
// stop, or the device's loss.
std::string replyTo(SerialPort& port, int limitMs, std::stop_token stop) {
    std::string got;
    const long long end = monotonicMs() + limitMs;
    while (monotonicMs() < end && !stop.stop_requested() && !port.lost()) {
        char buffer[64];
        // readTimed returns early only when the buffer is full, so a short reply is seen when its
        // slice ends. The slice also bounds how long a stop request goes unnoticed here.
        const TimedRead read = port.readTimed(buffer, kReadStepMs);
        got.append(buffer, read.count);
        // Searches all the text so far, because one read may end in "O" and the next begin with
        // "K".
        if (holdsLine(got, "OK") || holdsLine(got, "ERROR")) break;
    }
    return got;
}

// The text lines of a reply to `command`: not its echo, not OK.
std::string answerText(std::string_view reply, std::string_view command) {
    std::string out;
    for (std::size_t at = 0; at < reply.size();) {
        std::size_t end = reply.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view line = reply.substr(at, end - at);
        at = end + 1;
        // With the query AT+GMI, the reply "AT+GMI\r\r\nMaker\r\n\r\nOK\r\n" leaves just "Maker";
        // the empty lines come from the CR LF pairs.
        if (line.empty() || line == "OK" || line == command) continue;
        if (!out.empty()) out += ' ';
        out += line;
    }
    return out;
}

// The whole test on an open port. Fills `result` on success; else `failure` says why.
void testOnPort(SerialPort& port, const ProbeSettings& settings, std::stop_token stop,
                ProbeResult& result, ModemFailure& failure) {
    port.setLine(settings.baud, settings.parity, settings.dataBits, settings.stopBits);
    sleepUnlessStopped(stop, kSettleAfterLineMs);
    port.write("\rAT\r");
    // Any byte counts as heard, even an echo or ERROR; this later separates Refused from NoAnswer.
    bool heard = !replyTo(port, kAtReplyMs, stop).empty();
    if (heard) {
        std::string identity;
        for (std::string_view query : {"AT+GMI", "AT+GMM"}) {
            port.write(std::string(query) + "\r");
            const std::string reply = replyTo(port, kQueryReplyMs, stop);
            // A modem may refuse one query and still answer the other, so the identity can hold
            // just one of the two.
            if (holdsLine(reply, "ERROR")) continue;
            const std::string text = answerText(reply, query);
            if (!text.empty()) identity += (identity.empty() ? "" : " ") + text;
        }
        result.identity = identity;
    }
    if (!settings.initString.empty()) {
        port.write(settings.initString + "\r");
        // replyTo must stand before `|| heard`: the other way round, a modem already heard would
        // skip the read, and the init string's reply would be taken for that of the first
        // caller-ID command.
        heard = !replyTo(port, kQueryReplyMs, stop).empty() || heard;
    }
    for (std::string_view command : kCallerIdCommands) {
        if (stop.stop_requested() || port.lost()) break;
        const std::string_view bare = command.substr(0, command.find('\r'));
        failure.commandsTried.emplace_back(bare);
        port.write(command);
        const std::string reply = replyTo(port, kEnableReplyMs, stop);
        heard = heard || !reply.empty();
        if (holdsLine(reply, "OK")) {
            result.callerId = true;
            result.command = bare;
            // failure.cause is left unset here; the caller checks callerId first.
            return;
        }
    }
    // Loss outranks the rest, since a device that vanished may have answered earlier. A stopped
    // test ends here too, but probeModem replaces its sentence.
    failure.cause = port.lost() ? ModemFailureCause::DeviceLost
                    : heard     ? ModemFailureCause::Refused
                                : ModemFailureCause::NoAnswer;
}

}  // namespace

ProbeSettings probeSettingsOf(const AppState& s) {
    return {.portName = std::string(textOf(s.portName)),
            .baud = s.baud,
            .parity = s.parity,
            .dataBits = s.dataBits,
            .stopBits = s.stopBits,
            .initString = std::string(textOf(s.modemInit)),
            .lockDir = std::string(textOf(s.lockDir))};
}

ProbeResult probeModem(AppState& state, const ProbeSettings& settings, const PortLoan& loan,
                       std::stop_token stop) {
    ProbeResult result;
    result.device = devicePathFor(settings.portName);
    ModemFailure failure;
    failure.portName = settings.portName;
    failure.device = result.device;
    if (result.device.empty()) {
        failure.cause = ModemFailureCause::NoPortName;
        result.sentence = modemFailureText(failure);
        return result;
    }

    bool monitorHolds = false;
    {
        // Held just for this look and released before the borrow, which waits for the modem thread
        // to let go of the port.
        std::lock_guard lock(state.portMutex);
        monitorHolds =
            state.modemPort && sameDevice(devicePathFor(textOf(state.portName)), result.device);
    }
    // A missing borrow function counts as a refusal. Returning here is right without giveBack, as
    // nothing was lent.
    if (monitorHolds && !(loan.borrow && loan.borrow(settings.portName))) {
        result.sentence =
            "Cannot test the modem at " + result.device +
            " now: Ringvane did not lend it (it may be busy with a call); "
            "try again in a moment.";
        return result;
    }

    const std::string lockDir = settings.lockDir.empty() ? systemLockDir() : settings.lockDir;
    std::optional<DeviceUser> user;
    UucpLock::Outcome lock = UucpLock::take(lockDir, result.device);
    if (lock.busy)
        user = *lock.busy;
    else
        user = otherOpener(result.device);
    SerialPortPtr port;
    if (!user) {
        int error = 0;
        port = SerialPort::open(settings.portName, &error);
        // The device can be taken between the check above and this open. The empty DeviceUser then
        // leads to the "in use" sentence instead of an open error.
        if (!port && deviceLocked(result.device))
            user = DeviceUser{};
        else if (!port)
            failure = openFailure(settings.portName, error);
    }
    if (user) {
        result.sentence = "Cannot test the modem at " + result.device + ": it is in use by " +
                          describeUser(*user) + ".";
    } else if (port) {
        testOnPort(*port, settings, stop, result, failure);
        // Closes the port now, not at the end of the function: its flock and TIOCEXCL must be gone
        // before the UUCP lock is released and the monitor reopens the device.
        port.reset();
        if (result.callerId) {
            const std::string who = result.identity.empty() ? "the modem" : result.identity;
            result.sentence =
                "Caller ID enabled with " + result.command + " on " + who + " at " + result.device + ".";
        } else {
            result.sentence = modemFailureText(failure);
        }
    } else {
        result.sentence = modemFailureText(failure);
    }
    lock.lock.release();
    // An interrupted test would otherwise read as a silent or refusing modem. A success reached
    // before the stop keeps its sentence.
    if (stop.stop_requested() && !result.callerId) result.sentence = "The test was stopped.";
    // Given back as OPEN gives it back: the modem thread takes the device and sets the modem up.
    if (monitorHolds && loan.giveBack) loan.giveBack(settings.portName);
    return result;
}

}  // namespace rv
