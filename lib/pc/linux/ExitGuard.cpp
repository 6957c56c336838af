#include "lib/pc/linux/ExitGuard.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

namespace pc::hw {

namespace {

// Signals from a fault of the instruction itself: returning from the
// handler runs the instruction again, and it faults again into the action
// that was there before ours, with the fault's own details.
bool isFault(int signal, const siginfo_t* info) {
    const bool faultSignal =
        signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    return faultSignal && info != nullptr && info->si_code > 0 && info->si_code != SI_KERNEL;
}

struct Slot {
    ExitGuard::Action action = nullptr;
    ExitGuard::Action onStop = nullptr;
    void* context = nullptr;
    volatile sig_atomic_t armed = 0;
};

// A signal handler reaches nothing but static storage, so the guards live in
// this one table of the process, written only while every signal is held
// back (AllSignalsHeld) and read by the handlers.
struct Guards {
    Slot slots[ExitGuard::kMaxGuards];
    int live = 0;
    // StopSignals alive, and the first stop signal that came while one was.
    int stopListeners = 0;
    volatile sig_atomic_t stopSignal = 0;
    // The action of each signal before ours; which signals we took over.
    struct sigaction previous[NSIG] {};
    bool installed[NSIG] = {};
    std::terminate_handler previousTerminate = nullptr;
    bool atexitRegistered = false;
};
Guards guards;

// Each action once, the latest guard first.
void runAll() {
    for (int i = ExitGuard::kMaxGuards - 1; i >= 0; --i) {
        Slot& slot = guards.slots[i];
        if (slot.armed == 0) continue;
        slot.armed = 0;
        slot.action(slot.context);
    }
}

// The stop actions of the armed guards; they stay armed for the end.
void runStopActions() {
    for (int i = ExitGuard::kMaxGuards - 1; i >= 0; --i) {
        Slot& slot = guards.slots[i];
        if (slot.armed != 0 && slot.onStop != nullptr) slot.onStop(slot.context);
    }
}

void onSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // The first stop signal only asks: the run ends in order, by its own
    // road, with the terminal given back at once in case that road is long.
    if (guards.stopListeners > 0 && isStopSignal(signal) && guards.stopSignal == 0) {
        guards.stopSignal = signal;
        runStopActions();
        errno = savedErrno;
        return;
    }
    runAll();
    // Whatever was there before takes the signal now: the default ends the
    // process as the signal says, a handler of someone else's runs.
    sigaction(signal, &guards.previous[signal], nullptr);
    guards.installed[signal] = false;
    // Blocked while this handler runs: delivered again once it returns.
    if (!isFault(signal, info)) raise(signal);
    errno = savedErrno;
}

void onTerminate() {
    runAll();
    if (guards.previousTerminate != nullptr) guards.previousTerminate();
    std::abort();
}

void atExit() {
    runAll();
}

// Signal handlers change while every signal is held back, so that none
// finds the table half written.
class AllSignalsHeld {
public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~AllSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

void installHandlers() {
    struct sigaction handler {};
    handler.sa_sigaction = onSignal;
    handler.sa_flags = SA_SIGINFO | SA_RESTART;
    // Every signal waits while a handler runs: a second one that came while
    // the first puts the terminal back would otherwise end the process with
    // the terminal half restored.
    sigfillset(&handler.sa_mask);
    for (const int signal : terminatingSignals()) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        // A signal the program was started with ignored (nohup, a job of a
        // script) stays ignored: it must not start to end the run.
        if (previous.sa_handler == SIG_IGN) continue;
        guards.previous[signal] = previous;
        guards.installed[signal] = sigaction(signal, &handler, nullptr) == 0;
    }
    guards.previousTerminate = std::set_terminate(onTerminate);
    if (!guards.atexitRegistered) guards.atexitRegistered = std::atexit(atExit) == 0;
}

void removeHandlers() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!guards.installed[signal]) continue;
        sigaction(signal, &guards.previous[signal], nullptr);
        guards.installed[signal] = false;
    }
    std::set_terminate(guards.previousTerminate);
    guards.previousTerminate = nullptr;
}

// The handlers are in place while a guard or a StopSignals lives.
void oneUserMore() {
    if (guards.live + guards.stopListeners == 1) installHandlers();
}

void oneUserLess() {
    if (guards.live + guards.stopListeners == 0) removeHandlers();
}

}  // namespace

bool isStopSignal(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
}

std::vector<int> terminatingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

ExitGuard::ExitGuard(Action action, void* context, Action onStop) {
    const AllSignalsHeld held;
    for (int i = 0; i < kMaxGuards; ++i) {
        Slot& slot = guards.slots[i];
        if (slot.armed != 0 || slot.action != nullptr) continue;
        slot.action = action;
        slot.onStop = onStop;
        slot.context = context;
        slot.armed = 1;
        slot_ = i;
        break;
    }
    if (slot_ < 0) return;
    ++guards.live;
    oneUserMore();
}

ExitGuard::~ExitGuard() {
    if (slot_ < 0) return;
    const AllSignalsHeld held;
    Slot& slot = guards.slots[slot_];
    slot.armed = 0;
    slot.action = nullptr;
    slot.onStop = nullptr;
    slot.context = nullptr;
    --guards.live;
    oneUserLess();
}

StopSignals::StopSignals() {
    const AllSignalsHeld held;
    if (guards.stopListeners == 0) guards.stopSignal = 0;
    ++guards.stopListeners;
    oneUserMore();
}

StopSignals::~StopSignals() {
    const AllSignalsHeld held;
    --guards.stopListeners;
    oneUserLess();
}

int StopSignals::signal() const {
    return guards.stopSignal;
}

}  // namespace pc::hw
