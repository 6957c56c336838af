// A claim on a parallel port through the kernel's ppdev driver. While we
// hold it, no other driver (lp, another ppdev user) drives the port under
// us. The ppdev backend runs its EPP cycles on the claimed descriptor; the
// direct backend holds the claim for ownership only and reaches the
// registers with port I/O.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/pc/StopRequest.h"
#include "lib/pc/linux/PpdevDevice.h"

namespace pc::hw {

constexpr const char* kDefaultParportDevice = "/dev/parport0";
// Where the kernel lists its parallel ports, one folder each.
constexpr const char* kParportListing = "/proc/sys/dev/parport";

// How long a claim waits for a port that another program is using: a
// glance first, then, said on standard error, a bounded wait in slices,
// between which a request to stop the run is looked at.
constexpr int64_t kClaimGlanceNs = 200'000'000;
constexpr int64_t kClaimPatienceNs = 10'000'000'000;
constexpr int64_t kClaimSliceNs = 100'000'000;

// The ppdev device of the port whose base address is `base`, from the
// kernel's listing at `listing` (its folders parportN hold base-addr);
// empty when the kernel knows no such port.
std::string parportDeviceAt(uint16_t base, const std::string& listing = kParportListing);

class ParportClaim {
public:
    enum class State {
        NoDevice,   // no such device or it is not a ppdev port: nothing to claim
        Exclusive,  // claimed, and no other driver is registered on the port
        Shared,     // claimed; another driver (lp) is registered but waits for us
        Busy,       // another program holds the port, or kept it past our patience
        Failed,     // the device exists but could not be opened or claimed
        Stopped,    // a request to stop the run came while the port was waited for
    };
    // The call that failed, for the words of a message.
    enum class Step { None, Open, Exclusive, Claim };

    // Opens `path` on `device` (nothing when `path` is empty) and claims the
    // port, exclusively where no other driver is registered on it. A port in
    // use by another program is waited for, at most kClaimPatienceNs, and
    // the wait is said on `diagnostics` after `programName` and `path`; it
    // ends early when `stop` is requested.
    ParportClaim(PpdevDevice& device, std::string path, std::string_view programName,
                 std::ostream& diagnostics, const pc::StopRequest* stop = nullptr);
    ~ParportClaim();
    ParportClaim(const ParportClaim&) = delete;
    ParportClaim& operator=(const ParportClaim&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Exclusive || state_ == State::Shared; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Where a claim that is not held failed, with the errno value
    // (ETIMEDOUT: the port stayed busy past the wait).
    Step failedStep() const { return step_; }
    int error() const { return error_; }
    // The system's words for a Failed or Busy state.
    std::string reason() const;
    // Gives the claim back early; the destructor does the same.
    void release();

private:
    bool open();
    int claimPatiently(std::string_view programName, std::ostream& diagnostics);
    void fail(Step step, int negativeError);
    void closeFd();

    PpdevDevice& device_;
    std::string path_;
    const pc::StopRequest* stop_;
    int fd_ = -1;
    State state_ = State::NoDevice;
    Step step_ = Step::None;
    int error_ = 0;
};

}  // namespace pc::hw
