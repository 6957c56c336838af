// Work that must be done however the process ends: on a signal whose
// default action ends it, on std::terminate, and at exit(). The terminal's
// settings and the port's mode are put back this way, so that a run that
// dies leaves neither a raw terminal nor a port in a mode the next user
// does not expect.
//
// A signal handler reaches no object, so the guards live in one static
// table: the one place of mutable static state in the backends, kept here
// so that no other module needs its own.
#pragma once

#include <csignal>
#include <vector>

namespace pc::hw {

// The signals whose default action ends the process and that can be caught
// (all but SIGKILL), the real-time signals included.
std::vector<int> terminatingSignals();

class ExitGuard {
public:
    // Runs `action(context)` at most once, when the process ends while the
    // guard lives. It may run inside a signal handler, so it must use only
    // async-signal-safe calls. At most kMaxGuards live at once; past that
    // the guard does nothing (armed() is false).
    using Action = void (*)(void* context);
    static constexpr int kMaxGuards = 8;

    ExitGuard(Action action, void* context);
    // Takes the action back without running it: the owner does its own
    // clean-up on the ordinary way out.
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    bool armed() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

}  // namespace pc::hw
