// The keyboard's terminal in raw, non-blocking mode for as long as the
// program runs: no echo, no line editing, reads that return at once. Ctrl-C
// still raises SIGINT. The settings are put back when this object goes and
// on every other way out (exit(), std::terminate, every signal whose default
// ends the process), after which the signal takes its course. Signals
// ignored at start stay ignored.
//
// Job control: Ctrl-Z (SIGTSTP) puts the settings back before the process
// stops, so that the shell finds the terminal as it was. Raw mode is set
// again whenever the process finds itself in the foreground without it: on
// continuing (SIGCONT), and at every keepRaw(), which the key poll calls,
// since a shell sends no SIGCONT when fg takes a job that is running in the
// background (a job started with &, or one continued with bg). A program
// started in the background takes the terminal's settings the first time it
// is in the foreground.
//
// A request to stop the run (the first SIGINT, SIGTERM, SIGHUP or SIGQUIT)
// gives the terminal back at once, for good: the run's orderly end may take
// a while, and the user is at a working terminal meanwhile.
#pragma once

#include <optional>

#include "lib/pc/linux/ExitGuard.h"

namespace pc::hw {

class RawTerminal {
public:
    // Takes over `fd` when it is a terminal; otherwise, and while another
    // RawTerminal holds a terminal, leaves it alone.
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
    // Sets raw mode again when the process is in the foreground and the
    // terminal is not in it (after fg, or a start in the background), unless
    // a stop request gave the terminal back.
    void keepRaw();

private:
    bool active_ = false;
    int fd_ = -1;
    std::optional<ExitGuard> guard_;
};

}  // namespace pc::hw
