// The start every program's main() makes, whatever the program: a write to
// a pipe whose reader has gone, or past the file-size limit (ulimit -f),
// fails with EPIPE or EFBIG instead of ending the process without a word,
// so that it is reported as a full disk is and the run ends in order; and
// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the run to stop in order
// (StopSignals) for as long as the object lives.
#pragma once

#include "lib/pc/linux/ExitGuard.h"

namespace pc::hw {

class ProcessStart {
public:
    ProcessStart();
    ProcessStart(const ProcessStart&) = delete;
    ProcessStart& operator=(const ProcessStart&) = delete;

    const StopSignals& stop() const { return stop_; }

private:
    // Made first: the stop signals are taken over after it.
    struct WriteSignalsIgnored {
        WriteSignalsIgnored();
    };
    WriteSignalsIgnored ignored_;
    StopSignals stop_;
};

}  // namespace pc::hw
