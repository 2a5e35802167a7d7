#pragma once
// ModemSim: a caller-ID modem on a pseudo-terminal, for tests and the demo.
//
// The simulator owns the master side of a pty pair in raw mode and publishes the slave's path as a
// symlink at a path it is given; the monitor opens that link as its serial device. By default the
// simulator keeps a descriptor of the slave open itself, so the monitor may open and close the
// device as often as it likes without the master seeing a hang-up. A simulator that runs as a
// program of its own must not: the monitor counts every other process that has the device open as
// a borrower and keeps off. With holdsDevice off, nobody has the device open until somebody opens
// it, like a real modem's tty; the master then sees a hang-up between users and simply waits.
//
// One thread serves the master: it records every received byte with its time (milliseconds since
// start()), answers AT commands by its profile, and sends queued output (single texts and scripts,
// script.h) when each step is due. vanish() closes both sides and removes the link, as an unplugged
// USB modem disappears; reappear() makes a new pty and points the link at it.
//
// AT commands: bytes up to a carriage return form one command (line feeds ignored); one that begins
// with "AT" (blanks and letter case aside) is answered "\r\nOK\r\n" or "\r\nERROR\r\n". The four
// caller-ID enabling commands, "AT #CID=1", "AT %CCID=1", "AT S42.2=1" and "AT+VCID=1", get OK only
// when the profile names them; every other AT command gets OK, "AT+GMI" and "AT+GMM" the profile's
// maker and model before it when it has them. A mute modem answers nothing; with echo on, each
// received byte is sent back first.

#include <termios.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace rv::sim {

// Which caller-ID enabling command the modem accepts.
enum class Accepts { cid, ccid, s42, vcid, none };

struct Profile {
    Accepts accepts = Accepts::cid;
    bool echo = false;
    bool mute = false;  // answers no command at all
    bool holdsDevice = true;  // keeps the slave side open itself (see above)
    std::string maker;        // the answer to AT+GMI, and to AT+GMM the model; empty: OK alone
    std::string model;
};

// One read from the master: the bytes the monitor wrote, and when they arrived.
struct Received {
    long long ms = 0;
    std::string bytes;
};

// One complete command line (up to its carriage return, without it) and when it was complete.
struct Command {
    long long ms = 0;
    std::string text;
};

class ModemSim {
public:
    explicit ModemSim(std::filesystem::path link, Profile profile = {});
    ~ModemSim();
    ModemSim(const ModemSim&) = delete;
    ModemSim& operator=(const ModemSim&) = delete;

    // Makes the pty, publishes the link and starts serving. False when the pty or the link could not
    // be made.
    bool start();
    void stop();

    // Appends output to the queue: `bytes` as they are, or a script's steps.
    void send(std::string_view bytes);
    void play(const std::vector<ScriptStep>& steps);
    // True when nothing queued is left to send.
    bool idle() const;

    // Closes both sides and removes the link; queued output is dropped.
    void vanish();
    // A new pty, the link pointed at it. False when it could not be made.
    bool reappear();
    bool present() const;

    // Appends every received read to `file` as a line "MS ESCAPED-BYTES" (encodeEscapes).
    bool recordTo(const std::filesystem::path& file);

    std::vector<Received> record() const;
    std::string received() const;  // all bytes received, in order
    std::vector<Command> commands() const;
    std::string sent() const;      // all bytes sent to the monitor, in order
    void clearRecord();            // forgets received bytes, commands and sent bytes

    // Waits up to `timeoutMs` until `text` occurs in the received bytes.
    bool waitForReceived(std::string_view text, int timeoutMs) const;
    // Index in commands() of the first command equal to `text`, or -1.
    int findCommand(std::string_view text) const;

    // The line settings of the device as the monitor left them; the slave's path.
    termios lineSettings() const;
    std::string devicePath() const;

    long long nowMs() const;  // on the record's clock

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rv::sim
