// Work that must be done however the process ends: on a signal whose
// default action ends it, on std::terminate, and at exit(). The terminal's
// settings and the port's mode are put back this way, so that a run that
// dies leaves neither a raw terminal nor a port in a mode the next user
// does not expect.
//
// While a StopSignals object lives, the first SIGINT, SIGTERM, SIGHUP or
// SIGQUIT does not end the process: it is kept as a request to end the run
// in order, and only the guards' stop actions run (the terminal is given
// back). A second one ends the process as any other signal does.
//
// A signal handler reaches no object, so the guards and the stop request
// live in one static table: the one place of mutable static state in the
// backends, kept here so that no other module needs its own.
#pragma once

#include <csignal>
#include <vector>

#include "lib/pc/StopRequest.h"

namespace pc::hw {

// The signals whose default action ends the process and that can be caught
// (all but SIGKILL), the real-time signals included.
std::vector<int> terminatingSignals();

// The signals that ask a run to stop in order while a StopSignals lives.
bool isStopSignal(int signal);

class ExitGuard {
public:
    // Runs `action(context)` at most once, when the process ends while the
    // guard lives, and `onStop(context)` (when given) when a stop signal
    // arrives. Both may run inside a signal handler, with every signal
    // blocked, so they must use only async-signal-safe calls. At most
    // kMaxGuards live at once; past that the guard does nothing (armed() is
    // false).
    using Action = void (*)(void* context);
    static constexpr int kMaxGuards = 8;

    ExitGuard(Action action, void* context, Action onStop = nullptr);
    // Takes the action back without running it: the owner does its own
    // clean-up on the ordinary way out.
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    bool armed() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT as requests to end the run in order,
// for as long as the object lives. A signal the process was started with
// ignored (nohup, a background job of a script) stays ignored.
class StopSignals final : public pc::StopRequest {
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int signal() const override;
};

}  // namespace pc::hw
