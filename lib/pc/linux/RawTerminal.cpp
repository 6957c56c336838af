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
    volatile sig_atomic_t rawInForce = 0;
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

// The handlers below use only async-signal-safe calls: tcsetattr,
// tcgetpgrp, getpgrp, sigaction, sigprocmask, raise.
void restoreSettings() {
    if (held.rawInForce == 0) return;
    held.rawInForce = 0;
    tcsetattr(held.fd, TCSANOW, &held.settings);
}

void restoreForExit(void*) {
    restoreSettings();
}

void setRaw() {
    if (held.owned == 0 || held.rawInForce != 0 || !foreground(held.fd)) return;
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

// Also after a stop that did not pass through onStop (SIGSTOP, SIGTTIN):
// whoever had the terminal meanwhile may have changed it.
void onContinue(int) {
    const int savedErrno = errno;
    setRaw();
    errno = savedErrno;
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

void installJobControl() {
    struct sigaction handler {};
    sigemptyset(&handler.sa_mask);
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

// The handlers and the record change while the signals that reach them are
// held back.
class JobSignalsHeld {
public:
    JobSignalsHeld() {
        sigset_t job;
        sigemptyset(&job);
        sigaddset(&job, SIGTSTP);
        sigaddset(&job, SIGCONT);
        sigprocmask(SIG_BLOCK, &job, &before_);
    }
    ~JobSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

}  // namespace

RawTerminal::RawTerminal(int fd) {
    if (held.owned != 0 || !isatty(fd) || !foreground(fd)) return;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return;

    const JobSignalsHeld jobSignals;
    held.fd = fd;
    held.settings = settings;
    held.raw = rawSettings(settings);
    held.rawInForce = 0;
    held.owned = 1;
    guard_.emplace(restoreForExit, nullptr);
    installJobControl();
    setRaw();
    if (held.rawInForce == 0) {
        removeJobControl();
        guard_.reset();
        held.owned = 0;
        return;
    }
    fd_ = fd;
    active_ = true;
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    const JobSignalsHeld jobSignals;
    removeJobControl();
    restoreSettings();
    held.owned = 0;
    guard_.reset();
}

bool RawTerminal::inForeground() const {
    return foreground(fd_);
}

}  // namespace pc::hw
