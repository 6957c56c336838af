// Keeps two runs off one parallel port: an exclusive lock (flock) on a file
// named after the port in the system's lock folder, which both hardware
// backends take before they touch the port. The kernel's ppdev claim keeps
// two runs apart only where the kernel has a ppdev node for the port; the
// lock does it on every machine, and for direct I/O and ppdev alike, since
// both name the port by its base address.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/pc/StopRequest.h"
#include "lib/pc/linux/MonotonicClock.h"

namespace pc::hw {

// Where the lock files go: the folder for them that every user may write.
constexpr const char* kLockFolder = "/run/lock";

// The lock file's name for the port at `base` ("lork-port-378.lock").
std::string portLockName(uint16_t base);
// The same for a ppdev device: by the base address of the port behind it
// when the kernel's listing at `listing` knows it, otherwise by the
// device's name.
std::string portLockNameForDevice(const std::string& device, const std::string& listing);

class PortLock {
public:
    enum class State {
        None,         // no lock folder given: nothing is locked
        Held,         // ours until the object goes
        Unavailable,  // the lock file cannot be made: the port is used without it
        Busy,         // another run held it past our patience
        Stopped,      // a request to stop the run came while it was waited for
    };

    // Takes the lock `name` in `folder` (empty: none). A lock another run
    // holds is waited for, as a busy port is (a glance, then said on
    // `diagnostics` after `programName`, then at most 10 seconds on
    // `clock`), ending early when `stop` is requested.
    PortLock(const std::string& folder, const std::string& name, MonotonicClock& clock,
             std::string_view programName, std::ostream& diagnostics, const pc::StopRequest* stop);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    State state() const { return state_; }
    // Whether the port may be used: the lock is ours, or there is none to
    // take.
    bool mayUsePort() const { return state_ != State::Busy && state_ != State::Stopped; }
    const std::string& path() const { return path_; }

private:
    bool open(std::string& reason);

    std::string path_;
    int fd_ = -1;
    State state_ = State::None;
};

}  // namespace pc::hw
