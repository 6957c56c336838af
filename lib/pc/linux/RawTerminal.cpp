#include "lib/pc/linux/RawTerminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace pc::hw {

namespace {

// What the signal handlers need: the terminal, its settings from before
// and the raw ones, whether raw mode is in force now, and the job-control
// actions that were there before ours. Static because a handler reaches no
// object; only one RawTerminal at a time owns it.
struct HeldTerminal {
    int fd = -1;
    termios settings{};
    termios raw{};
    volatile sig_atomic_t owned = 0;
    // The settings are taken the first time the process is in the
    // foreground: before that they are the shell's.
    volatile sig_atomic_t settingsTaken = 0;
    volatile sig_atomic_t rawInForce = 0;
    // A stop request gave the terminal back: raw mode is not set again.
    volatile sig_atomic_t givenBack = 0;
    struct sigaction previousStop {};
    struct sigaction previousContinue {};
    bool stopHandled = false;
};
HeldTerminal held;

// Changing or reading a terminal from the background would stop the
// process (SIGTTOU, SIGTTIN). tcgetpgrp fails for a terminal that is not
// ours to control, which may be changed freely.
bool foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group == -1 || group == getpgrp();
}

// Whether the terminal is in our raw mode: the bits raw mode changes, as
// raw mode has them.
bool inRawMode(const termios& now) {
    constexpr tcflag_t kLocal = ICANON | ECHO | ECHONL | IEXTEN | ISIG;
    constexpr tcflag_t kInput = ICRNL | INLCR | IGNCR | IXON | ISTRIP;
    return (now.c_lflag & kLocal) == (held.raw.c_lflag & kLocal) &&
           (now.c_iflag & kInput) == (held.raw.c_iflag & kInput) &&
           now.c_cc[VMIN] == held.raw.c_cc[VMIN] && now.c_cc[VTIME] == held.raw.c_cc[VTIME];
}

// The handlers below use only async-signal-safe calls: tcsetattr,
// tcgetattr, tcgetpgrp, getpgrp, sigaction, sigprocmask, raise. From the
// background the settings are left to the shell, which put its own back
// when it took the terminal.
void restoreSettings() {
    if (held.rawInForce == 0) return;
    held.rawInForce = 0;
    if (foreground(held.fd)) tcsetattr(held.fd, TCSANOW, &held.settings);
}

void restoreForExit(void*) {
    restoreSettings();
}

void giveBack(void*) {
    held.givenBack = 1;
    restoreSettings();
}

termios rawSettings(termios settings) {
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    settings.c_lflag |= ISIG;
    // Enter as CR, and no flow control: Ctrl-S would stop the output, and a
    // program blocked in a write misses its timing on the port.
    settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
    // The output is left as it was: the console still writes "\n" for a
    // new line.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// Raw mode, unless the terminal is in it already: also when our record says
// it is, since whoever had the terminal while we were stopped (SIGSTOP,
// SIGTTIN: no handler of ours ran) may have changed it.
void setRaw() {
    if (held.owned == 0 || held.givenBack != 0 || !foreground(held.fd)) return;
    termios now{};
    if (tcgetattr(held.fd, &now) != 0) return;
    if (held.settingsTaken == 0) {
        held.settings = now;
        held.raw = rawSettings(now);
        held.settingsTaken = 1;
    } else if (held.rawInForce != 0 && inRawMode(now)) {
        return;
    }
    if (tcsetattr(held.fd, TCSANOW, &held.raw) == 0) held.rawInForce = 1;
}

void onStop(int signal) {
    const int savedErrno = errno;
    restoreSettings();
    // Stop as the default action does, then take the signal again.
    struct sigaction ours {};
    sigaction(signal, &held.previousStop, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &ours, nullptr);
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    setRaw();
    errno = savedErrno;
}

void installJobControl() {
    struct sigaction handler {};
    // Every other signal waits while these run, so that none ends the
    // process with the terminal half changed.
    sigfillset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    handler.sa_handler = onStop;
    sigaction(SIGTSTP, nullptr, &held.previousStop);
    // A shell without job control starts us with SIGTSTP ignored: Ctrl-Z
    // then does nothing, as it would without us.
    held.stopHandled = held.previousStop.sa_handler != SIG_IGN;
    if (held.stopHandled) sigaction(SIGTSTP, &handler, nullptr);
    handler.sa_handler = onContinue;
    sigaction(SIGCONT, &handler, &held.previousContinue);
}

void removeJobControl() {
    if (held.stopHandled) sigaction(SIGTSTP, &held.previousStop, nullptr);
    sigaction(SIGCONT, &held.previousContinue, nullptr);
}

// The handlers and the record change while every signal that reaches them
// is held back.
class TerminalSignalsHeld {
public:
    TerminalSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~TerminalSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

}  // namespace

RawTerminal::RawTerminal(int fd) {
    if (held.owned != 0 || !isatty(fd)) return;
    const TerminalSignalsHeld signalsHeld;
    held.fd = fd;
    held.settingsTaken = 0;
    held.rawInForce = 0;
    held.givenBack = 0;
    held.owned = 1;
    guard_.emplace(restoreForExit, nullptr, giveBack);
    installJobControl();
    setRaw();
    fd_ = fd;
    active_ = true;
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    const TerminalSignalsHeld signalsHeld;
    removeJobControl();
    restoreSettings();
    held.owned = 0;
    guard_.reset();
}

bool RawTerminal::inForeground() const {
    return foreground(fd_);
}

void RawTerminal::keepRaw() {
    if (!active_) return;
    const TerminalSignalsHeld signalsHeld;
    setRaw();
}

}  // namespace pc::hw
