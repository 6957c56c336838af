// Guarded exchanges with the bridge and the link-fault latch.
//
// A command the bridge does not take ends the program (exit code 3). A byte
// that does not arrive, or a fault found inside a stream, prints a message and
// sets NeedGlobalReset: the PC no longer knows where the bridge stands, and a
// program that watches the latch resets the link before it goes on.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/epp/Epp.h"
#include "lib/pc/Console.h"

namespace rwts {

// The exit code of a command the bridge does not take.
constexpr int kExitCommandRefused = 3;

class Guard {
public:
    explicit Guard(epp::Link& link) : link_(link), console_(link.pc().console()) {}

    // Returns only when the bridge took both bytes; otherwise prints the
    // command number and throws pc::Halt{3}. Sent even while the latch is set.
    void i_Cmd(uint8_t cmd, uint8_t arg);
    // Each readiness wait lasts up to TimeOut ticks; timed-out cycles are
    // repeated for up to 4 x TimeOut. On failure prints the time-out message
    // and sets the latch; `Data` then holds no defined value.
    // Returns whether the byte arrived; most callers go by the latch instead.
    bool i_RecvByte(uint8_t& Data, uint8_t TimeOut);
    // Prints `s` and a line break and sets the latch; the program goes on.
    void Err(std::string_view s);

    // The programs' link reset after a fault: a line break, the notice, a
    // pulse on INIT, the latch cleared, " done". Nothing in the disk access
    // layer calls it; the programs decide when.
    void resetLink();

    epp::Link& link() { return link_; }
    pc::Console& console() { return console_; }

    // Set by the disk access layer on any link fault; cleared only by the
    // programs, in their link reset.
    bool NeedGlobalReset = false;

private:
    epp::Link& link_;
    pc::Console& console_;
};

}  // namespace rwts
