// What the hardware backends are built on: the machine's port instructions,
// its ppdev devices, its steady clock and time of day, the keyboard's
// terminal, and the step that gives up privileges. The programs run on the
// system's; the tests put the simulated bridge behind the same parts, so
// that whole programs run through the real backends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/PortAccess.h"
#include "lib/pc/linux/PpdevDevice.h"

namespace pc::hw {

class HardwareHost {
public:
    virtual ~HardwareHost() = default;
    virtual std::unique_ptr<PortAccess> portAccess() = 0;
    virtual std::unique_ptr<PpdevDevice> ppdevDevice() = 0;
    virtual std::unique_ptr<MonotonicClock> clock() = 0;
    // The time of day at which the tick counter starts, in microseconds
    // since midnight.
    virtual int64_t timeOfDayMicroseconds() = 0;
    // Where the kernel lists its parallel ports (kParportListing).
    virtual std::string parportListing() = 0;
    // The descriptor the keys come from.
    virtual int keyboardFd() = 0;
    // The folder of the port's lock file (kLockFolder); empty for none.
    virtual std::string lockFolder() = 0;
    // Gives up root and every capability (dropPrivileges).
    virtual bool dropPrivileges(std::string& reason) = 0;
};

class SystemHardwareHost final : public HardwareHost {
public:
    std::unique_ptr<PortAccess> portAccess() override;
    std::unique_ptr<PpdevDevice> ppdevDevice() override;
    std::unique_ptr<MonotonicClock> clock() override;
    int64_t timeOfDayMicroseconds() override;
    std::string parportListing() override;
    int keyboardFd() override { return 0; }  // the standard input
    std::string lockFolder() override;
    bool dropPrivileges(std::string& reason) override;
};

}  // namespace pc::hw
