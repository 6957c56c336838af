#include "lib/pc/linux/HardwareHost.h"

#include "lib/pc/linux/ParportClaim.h"
#include "lib/pc/linux/PortLock.h"
#include "lib/pc/linux/Privileges.h"

namespace pc::hw {

std::unique_ptr<PortAccess> SystemHardwareHost::portAccess() {
    return std::make_unique<SystemPortAccess>();
}

std::unique_ptr<PpdevDevice> SystemHardwareHost::ppdevDevice() {
    return std::make_unique<SystemPpdevDevice>();
}

std::unique_ptr<MonotonicClock> SystemHardwareHost::clock() {
    return std::make_unique<SystemMonotonicClock>();
}

int64_t SystemHardwareHost::timeOfDayMicroseconds() {
    return localTimeOfDayMicroseconds();
}

std::string SystemHardwareHost::parportListing() {
    return kParportListing;
}

std::string SystemHardwareHost::lockFolder() {
    return kLockFolder;
}

bool SystemHardwareHost::dropPrivileges(std::string& reason) {
    return pc::hw::dropPrivileges(reason);
}

}  // namespace pc::hw
