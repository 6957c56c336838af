// A request from outside the program to end the run in order: a signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that the process was sent. The run
// takes it the way it takes Esc, at the end of the pass in progress, so the
// keyboards of every backend read it as an Esc key, and the launcher turns
// the run's exit code into 128 plus the signal's number.
#pragma once

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace pc {

// The key a stop request reads as: Esc, scan code 1.
constexpr uint16_t kStopKey = 0x011B;

class StopRequest {
public:
    virtual ~StopRequest() = default;
    // The signal that asked the run to stop, or 0 while none has.
    virtual int signal() const = 0;
    bool requested() const { return signal() != 0; }
};

// The exit code of a run that a stop request ended in order.
constexpr int exitCodeForSignal(int signal) {
    return 128 + signal;
}

// The name of a signal that asks for a stop ("SIGINT"); "signal" for any
// other.
constexpr const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "signal";
    }
}

// The exit code of a run that `stop` (null: none) may have cut short: 128
// plus the signal's number where the run ended in order with 0 after the
// request; a code that reports a failure or a finding stays. A request is
// said on `err` after `program`'s name.
int stoppedCode(int code, const StopRequest* stop, std::string_view program, std::ostream& err);

}  // namespace pc
