// The keyboard's terminal in raw, non-blocking mode for as long as the
// program runs: no echo, no line editing, reads that return at once. Ctrl-C
// still raises SIGINT. The settings are put back when this object goes and
// on every other way out (exit(), std::terminate, every signal whose default
// ends the process), after which the signal takes its course. Signals
// ignored at start stay ignored.
//
// Job control: Ctrl-Z (SIGTSTP) puts the settings back before the process
// stops, so that the shell finds the terminal as it was; on continuing in
// the foreground (SIGCONT) raw mode is set again, whatever the shell did to
// the terminal meanwhile.
#pragma once

#include <optional>

#include "lib/pc/linux/ExitGuard.h"

namespace pc::hw {

class RawTerminal {
public:
    // Takes over `fd` when it is a terminal in the foreground; otherwise,
    // and while another RawTerminal holds a terminal, leaves it alone.
    explicit RawTerminal(int fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Whether this object holds the terminal.
    bool active() const { return active_; }
    // Whether the process may read the terminal now without being stopped
    // for it (SIGTTIN): it is in the terminal's foreground process group,
    // or the terminal controls no job of ours.
    bool inForeground() const;

private:
    bool active_ = false;
    int fd_ = -1;
    std::optional<ExitGuard> guard_;
};

}  // namespace pc::hw
