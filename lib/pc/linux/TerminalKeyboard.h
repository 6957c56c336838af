// The BIOS keyboard services on the terminal. Keys come from the standard
// input only when it is a terminal: a batch run with its input from a pipe
// or a file has no keyboard, and the input is left unread for whoever it
// belongs to.
#pragma once

#include <cstdint>

#include "lib/pc/StopRequest.h"
#include "lib/pc/linux/KeyDecoder.h"
#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/RawTerminal.h"

namespace pc::hw {

// What keyRead() returns where no key can ever come (no terminal, or the
// terminal hung up): Esc, which the programs take as "stop", rather than a
// wait that never ends.
constexpr uint16_t kNoKeyboardKey = 0x011B;

class TerminalKeyboard {
public:
    // Keys from `fd` (the standard input in the programs) when it is a
    // terminal; the Esc timing runs on `clock`. Once `stop` (when given) is
    // requested, every poll finds Esc (pc::kStopKey), with or without a
    // terminal.
    TerminalKeyboard(int fd, MonotonicClock& clock, const pc::StopRequest* stop = nullptr);

    // Whether keys can come at all.
    bool present() const { return terminal_.active() && !hungUp_; }

    // INT 16h function 11h: the waiting key, left waiting. Never blocks,
    // whatever mode the terminal is in, and puts raw mode back when the
    // process is in the foreground without it; a lone Esc that it finds is
    // decided here, waiting up to KeyDecoder::kEscapeTimeoutNs for a byte to
    // follow.
    bool keyWaiting(uint16_t& code);
    // INT 16h function 10h: the next key, waiting for one if need be.
    uint16_t keyRead();

private:
    // Reads what the terminal holds, up to a few keys ahead, without ever
    // waiting for it.
    void readAvailable();
    // Waits, once, until the byte after a lone Esc comes or the Esc is due.
    void awaitEscapeFollower();

    bool stopped() const { return stop_ != nullptr && stop_->requested(); }

    int fd_;
    MonotonicClock& clock_;
    const pc::StopRequest* stop_;
    RawTerminal terminal_;
    KeyDecoder decoder_;
    bool hungUp_ = false;
};

}  // namespace pc::hw
