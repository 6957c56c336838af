#include "lib/pc/linux/HardwarePc.h"

#include <string>
#include <utility>

#include "lib/pc/Halt.h"

namespace pc::hw {

namespace {

// Each port part keeps the primitives its port sits on.
class DirectIoPort final : public ParallelPort {
public:
    DirectIoPort(std::unique_ptr<PortAccess> access, std::unique_ptr<PpdevDevice> claimDevice,
                 std::string claimPath, std::string_view programName, std::ostream& diagnostics)
        : access_(std::move(access)),
          claimDevice_(std::move(claimDevice)),
          port_(*access_, *claimDevice_, std::move(claimPath), programName, diagnostics) {}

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
              std::ostream& diagnostics, std::string path)
        : device_(std::move(device)), port_(*device_, programName, diagnostics, std::move(path)) {}

    bool available() const override { return port_.available(); }
    uint8_t in(uint16_t port) override { return port_.in(port); }
    void out(uint16_t port, uint8_t value) override { port_.out(port, value); }

private:
    std::unique_ptr<PpdevDevice> device_;
    PpdevPort port_;
};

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
                               std::string_view programName, std::ostream& diagnostics) {
    givePrivilegesUp(host, programName, diagnostics);
    return std::make_unique<HardwarePc>(console, files, std::move(port), host.clock(),
                                        host.keyboardFd(), host.timeOfDayMicroseconds());
}

}  // namespace

std::unique_ptr<ParallelPort> makeDirectPort(std::unique_ptr<PortAccess> access,
                                             std::unique_ptr<PpdevDevice> claimDevice,
                                             std::string claimPath, std::string_view programName,
                                             std::ostream& diagnostics) {
    return std::make_unique<DirectIoPort>(std::move(access), std::move(claimDevice),
                                          std::move(claimPath), programName, diagnostics);
}

std::unique_ptr<ParallelPort> makePpdevPort(std::unique_ptr<PpdevDevice> device,
                                            std::string_view programName, std::ostream& diagnostics,
                                            std::string path) {
    return std::make_unique<PpdevPart>(std::move(device), programName, diagnostics,
                                       std::move(path));
}

HardwarePc::HardwarePc(pc::Console& console, pc::FileSystem& files,
                       std::unique_ptr<ParallelPort> port, std::unique_ptr<MonotonicClock> clock,
                       int keyboardFd, std::optional<int64_t> startTimeOfDayUs)
    : console_(console),
      files_(files),
      port_(std::move(port)),
      steady_(std::move(clock)),
      ticks_(startTimeOfDayUs ? MonotonicTicks(*steady_, *startTimeOfDayUs)
                              : MonotonicTicks(*steady_)),
      wait_(*steady_),
      keyboard_(keyboardFd, *steady_) {}

std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics,
                                       HardwareHost& host) {
    // The port at 0x378 may be any of the kernel's parports, or none of them.
    auto port =
        makeDirectPort(host.portAccess(), host.ppdevDevice(),
                       parportDeviceAt(kPortBase, host.parportListing()), programName, diagnostics);
    return makePc(console, files, std::move(port), host, programName, diagnostics);
}

std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics) {
    SystemHardwareHost host;
    return makeDirectIoPc(console, files, programName, diagnostics, host);
}

std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device, HardwareHost& host) {
    if (device.empty()) device = kDefaultParportDevice;
    // The device stays open and claimed; the rest of the run needs no
    // privileges.
    auto port = makePpdevPort(host.ppdevDevice(), programName, diagnostics, std::move(device));
    return makePc(console, files, std::move(port), host, programName, diagnostics);
}

std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device) {
    SystemHardwareHost host;
    return makePpdevPc(console, files, programName, diagnostics, std::move(device), host);
}

}  // namespace pc::hw
