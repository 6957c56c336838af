// The parallel port reached through the kernel's ppdev driver rather than by
// direct port I/O: no root and no ioperm, only access to /dev/parportN. The
// driver runs each EPP data cycle itself, and so it also sees and clears the
// EPP time-out bit itself; this port keeps a time-out flag of its own in its
// place, set when a data cycle fails, shown as bit 0 of the status and
// cleared the way the library clears the hardware bit.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/pc/linux/ExitGuard.h"
#include "lib/pc/linux/ParportClaim.h"
#include "lib/pc/linux/PpdevDevice.h"

namespace pc::hw {

class PpdevPort {
public:
    // Opens `path` on `device`, claims the port and puts it in EPP mode.
    // When any of that fails it says why as one line on `diagnostics`,
    // starting with `programName`, and becomes a port where nothing answers.
    // A port without hardware EPP is used, with a warning. A wait for a
    // busy port ends early when `stop` is requested.
    PpdevPort(PpdevDevice& device, std::string_view programName, std::ostream& diagnostics,
              std::string path = kDefaultParportDevice, const pc::StopRequest* stop = nullptr);
    // Gives the port back in compatibility mode.
    ~PpdevPort();
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    // Whether the port is really reached (false: the null port).
    bool available() const { return fd_ >= 0; }
    // Whether a data cycle failed since the flag was last cleared.
    bool timedOut() const { return timedOut_; }

    // Only kPortStatus, kPortControl and kPortEppData are served; any other
    // port reads 0xFF and ignores writes.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

private:
    std::string whyNotClaimed() const;
    bool enterEppMode(std::string_view programName, std::ostream& diagnostics, std::string& why);
    static void leaveEppMode(void* port);

    uint8_t readData();
    void writeData(uint8_t value);

    PpdevDevice& device_;
    ParportClaim claim_;
    int fd_ = -1;
    bool timedOut_ = false;
    std::optional<ExitGuard> exitGuard_;
};

}  // namespace pc::hw
