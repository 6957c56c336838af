// The real PC on Linux: the parallel port by direct I/O or through ppdev,
// the tick counter and the BIOS wait on the steady clock, the keyboard on
// the terminal.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/pc/Pc.h"
#include "lib/pc/linux/BiosWait.h"
#include "lib/pc/linux/DirectPort.h"
#include "lib/pc/linux/HardwareHost.h"
#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/MonotonicTicks.h"
#include "lib/pc/linux/PortAccess.h"
#include "lib/pc/linux/PortLock.h"
#include "lib/pc/linux/PpdevPort.h"
#include "lib/pc/linux/TerminalKeyboard.h"

namespace pc::hw {

// The PC's parallel port part: the registers the library uses, however they
// are reached.
class ParallelPort {
public:
    virtual ~ParallelPort() = default;
    // Whether the registers are really reached (false: the null port).
    virtual bool available() const = 0;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

// The port part by direct I/O through `access`, claimed through `claimDevice`
// at `claimPath` (empty: nothing to claim). The part keeps both primitives.
// A port that cannot be had is said once on `diagnostics`; a wait for a
// busy port ends when `stop` is requested.
std::unique_ptr<ParallelPort> makeDirectPort(std::unique_ptr<PortAccess> access,
                                             std::unique_ptr<PpdevDevice> claimDevice,
                                             std::string claimPath, std::string_view programName,
                                             std::ostream& diagnostics,
                                             const pc::StopRequest* stop = nullptr);

// The port part through ppdev: `path` opened with `device`, which the part
// keeps. A port that cannot be had is said once on `diagnostics`.
std::unique_ptr<ParallelPort> makePpdevPort(std::unique_ptr<PpdevDevice> device,
                                            std::string_view programName, std::ostream& diagnostics,
                                            std::string path,
                                            const pc::StopRequest* stop = nullptr);

class HardwarePc final : public pc::Pc {
public:
    // Any port part; the keys come from `keyboardFd`, and every poll finds
    // Esc once `stop` (when given) is requested. The tick counter starts at
    // `startTimeOfDayUs` (microseconds since midnight), or at the local time
    // of day now.
    HardwarePc(pc::Console& console, pc::FileSystem& files, std::unique_ptr<ParallelPort> port,
               std::unique_ptr<MonotonicClock> clock, int keyboardFd = 0,
               std::optional<int64_t> startTimeOfDayUs = std::nullopt,
               const pc::StopRequest* stop = nullptr);

    uint8_t inb(uint16_t port) override { return port_->in(port); }
    void outb(uint16_t port, uint8_t value) override { port_->out(port, value); }
    int32_t clock() override { return ticks_.ticks(); }
    void biosWait(uint16_t cx, uint16_t dx) override { wait_.wait(cx, dx); }
    bool keyWaiting(uint16_t& code) override { return keyboard_.keyWaiting(code); }
    uint16_t keyRead() override { return keyboard_.keyRead(); }
    pc::Console& console() override { return console_; }
    pc::FileSystem& files() override { return files_; }

    const ParallelPort& port() const { return *port_; }

private:
    pc::Console& console_;
    pc::FileSystem& files_;
    std::unique_ptr<ParallelPort> port_;
    std::unique_ptr<MonotonicClock> steady_;
    MonotonicTicks ticks_;
    BiosWait wait_;
    TerminalKeyboard keyboard_;
};

// The PC of the programs: the port's lock taken (PortLock), the port at
// 0x378 by direct I/O, claimed through the parport the kernel has at that
// address (or the null port, said once on `diagnostics`), then root and
// every capability given up. Where they cannot be given up for good, says
// so and throws pc::Halt{1} rather than run on with privileges. A keyboard
// that is no terminal is said on `diagnostics`, with how to stop the run
// instead. A request to stop (`stop`) ends the waits for the port and reads
// as Esc.
std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics,
                                       HardwareHost& host, const pc::StopRequest* stop = nullptr);
std::unique_ptr<pc::Pc> makeDirectIoPc(pc::Console& console, pc::FileSystem& files,
                                       std::string_view programName, std::ostream& diagnostics);

// The PC of the programs with the port through ppdev on `device` (empty: the
// default device), or the null port, said once on `diagnostics`. Needs no
// privileges; a run that has some anyway gives them up once the device is
// open, as with direct I/O.
std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device, HardwareHost& host,
                                    const pc::StopRequest* stop = nullptr);
std::unique_ptr<pc::Pc> makePpdevPc(pc::Console& console, pc::FileSystem& files,
                                    std::string_view programName, std::ostream& diagnostics,
                                    std::string device = kDefaultParportDevice);

}  // namespace pc::hw
