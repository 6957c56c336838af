#include "lib/pc/linux/HardwarePc.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "lib/pc/Halt.h"

namespace pc::hw {

namespace {

// Each port part keeps the primitives its port sits on.
class DirectIoPort final : public ParallelPort {
public:
    DirectIoPort(std::unique_ptr<PortAccess> access, std::unique_ptr<PpdevDevice> claimDevice,
                 std::string claimPath, std::string_view programName, std::ostream& diagnostics,
                 const pc::StopRequest* stop)
        : access_(std::move(access)),
          claimDevice_(std::move(claimDevice)),
          port_(*access_, *claimDevice_, std::move(claimPath), programName, diagnostics, stop) {}

    bool available() const override { return port_.available(); }
    uint8_t in(uint16_t port) override { return port_.in(port); }
    void out(uint16_t port, uint8_t value) override { port_.out(port, value); }

private:
    std::unique_ptr<PortAccess> access_;
    std::unique_ptr<PpdevDevice> claimDevice_;
    DirectPort port_;
};

class PpdevPart final : public ParallelPort {
public:
    PpdevPart(std::unique_ptr<PpdevDevice> device, std::string_view programName,
              std::ostream& diagnostics, std::string path, const pc::StopRequest* stop)
        : device_(std::move(device)),
          port_(*device_, programName, diagnostics, std::move(path), stop) {}

    bool available() const override { return port_.available(); }
    uint8_t in(uint16_t port) override { return port_.in(port); }
    void out(uint16_t port, uint8_t value) override { port_.out(port, value); }

private:
    std::unique_ptr<PpdevDevice> device_;
    PpdevPort port_;
};

// A port another run holds the lock of: nothing answers, so the probe
// reports the missing bridge.
class NullPort final : public ParallelPort {
public:
    bool available() const override { return false; }
    uint8_t in(uint16_t port) override { return port == kPortStatus ? kNullStatus : kNullData; }
    void out(uint16_t, uint8_t) override {}
};

// A port part that holds the port's lock for as long as it lives.
class LockedPort final : public ParallelPort {
public:
    LockedPort(std::unique_ptr<PortLock> lock, std::unique_ptr<ParallelPort> port)
        : lock_(std::move(lock)), port_(std::move(port)) {}

    bool available() const override { return port_->available(); }
    uint8_t in(uint16_t port) override { return port_->in(port); }
    void out(uint16_t port, uint8_t value) override { port_->out(port, value); }

private:
    std::unique_ptr<PortLock> lock_;
    std::unique_ptr<ParallelPort> port_;
};

// The port's lock, then the part `makePart` makes, or the null port when
// another run keeps the lock (or a stop request ended the wait for it).
template <typename MakePart>
std::unique_ptr<ParallelPort> lockedPort(HardwareHost& host, const std::string& lockName,
                                         std::string_view programName, std::ostream& diagnostics,
                                         const pc::StopRequest* stop, MakePart makePart) {
    const std::unique_ptr<MonotonicClock> clock = host.clock();
    auto lock = std::make_unique<PortLock>(host.lockFolder(), lockName, *clock, programName,
                                           diagnostics, stop);
    if (!lock->mayUsePort()) return std::make_unique<NullPort>();
    return std::make_unique<LockedPort>(std::move(lock), makePart());
}

// Esc comes from the terminal only. Without one (input from a file or a
// pipe, ssh without a terminal) the user is told at once how else to stop.
void sayWhenNoKeyboard(int keyboardFd, std::string_view programName, std::ostream& diagnostics) {
    if (::isatty(keyboardFd) == 1) return;
    diagnostics << programName
                << ": standard input is not a terminal, so Esc is not available; stop the run "
                   "with Ctrl-C or kill -INT "
                << ::getpid() << ": it then ends after the current track\n";
    diagnostics.flush();
}

// Once the port is had (or refused) nothing needs privileges any more, and
// the programs open files by names from the command line: a run started
// with root rights (a setuid install, sudo) goes on as the user who started
// it, and one given a file capability goes on without it.
void givePrivilegesUp(HardwareHost& host, std::string_view programName, std::ostream& diagnostics) {
    if (std::string reason; !host.dropPrivileges(reason)) {
        diagnostics << programName << ": cannot give up privileges: " << reason
                    << "; not going on\n";
        diagnostics.flush();
        throw pc::Halt{1};
    }
}

std::unique_ptr<pc::Pc> makePc(pc::Console& console, pc::FileSystem& files,
                               std::unique_ptr<ParallelPort> port, HardwareHost& host,
                               std::string_view programName, std::ostream& diagnostics,
                               const pc::StopRequest* stop) {
    givePrivilegesUp(host, programName, diagnostics);
    sayWhenNoKeyboard(host.keyboardFd(), programName, diagnostics);
    return std::make_unique<HardwarePc>(console, files, std::move(port), host.clock(),
                                        host.keyboardFd(), host.timeOfDayMicroseconds(), stop);
}

}  // namespace

std::unique_ptr<ParallelPort> makeDirectPort(std::unique_ptr<PortAccess> access,
                                             std::unique_ptr<PpdevDevice> claimDevice,
                                             std::string claimPath, std::string_view programName,
                                             std::ostream& diagnostics,
                                             const pc::StopRequest* stop) {
    return std::make_unique<DirectIoPort>(std::move(access), std::move(claimDevice),
                                          std::move(claimPath), programName, diagnostics, stop);
}

std::unique_ptr<ParallelPort> makePpdevPort(std::unique_ptr<PpdevDevice> device,
                                            std::string_view programName, std::ostream& diagnostics,
                                            std::string path, const pc::StopRequest* stop) {
    return std::make_unique<PpdevPart>(std::move(device), programName, diagnostics, std::move(path),
                                       stop);
}

HardwarePc::HardwarePc(pc::Console& console, pc::FileSystem& files,
                       std::unique_ptr<ParallelPort> port, std::unique_ptr<MonotonicClock> clock,
                       int keyboardFd, std::optional<int64_t> startTimeOfDayUs,
                       const pc::StopRequest* stop)
    : console_(console),
      files_(files),
      port_(std::move(port)),
      steady_(std::move(clock)),
      ticks_(startTimeOfDayUs ? MonotonicTicks(*steady_, *startTimeOfDayUs)
                              : MonotonicTicks(*steady_)),
      wait_(*steady_),
      keyboard_(keyboardFd, *steady_, stop) {}

std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics,
                                       HardwareHost& host, const pc::StopRequest* stop) {
    auto port = lockedPort(host, portLockName(kPortBase), programName, diagnostics, stop, [&] {
        // The port at 0x378 may be any of the kernel's parports, or none of them.
        return makeDirectPort(host.portAccess(), host.ppdevDevice(),
                              parportDeviceAt(kPortBase, host.parportListing()), programName,
                              diagnostics, stop);
    });
    return makePc(console, files, std::move(port), host, programName, diagnostics, stop);
}

std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics) {
    SystemHardwareHost host;
    return makeDirectIoPc(console, files, programName, diagnostics, host);
}

std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device, HardwareHost& host,
                                    const pc::StopRequest* stop) {
    if (device.empty()) device = kDefaultParportDevice;
    const std::string lockName = portLockNameForDevice(device, host.parportListing());
    // The device stays open and claimed; the rest of the run needs no
    // privileges.
    auto port = lockedPort(host, lockName, programName, diagnostics, stop, [&] {
        return makePpdevPort(host.ppdevDevice(), programName, diagnostics, std::move(device), stop);
    });
    return makePc(console, files, std::move(port), host, programName, diagnostics, stop);
}

std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device) {
    SystemHardwareHost host;
    return makePpdevPc(console, files, programName, diagnostics, std::move(device), host);
}

}  // namespace pc::hw
