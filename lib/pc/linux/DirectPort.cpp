#include "lib/pc/linux/DirectPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "lib/pc/Pc.h"

namespace pc::hw {

namespace {

// What the library touches, and nothing more: the status and control
// registers side by side, the EPP data register apart. The data register at
// the base and the EPP address register are never used.
struct Range {
    uint16_t first, count;
};
constexpr Range kRegisterRanges[] = {{kPortStatus, 2}, {kPortEppData, 1}};

// Status bit 0: in EPP mode the time-out of the last cycle; a 1 written
// clears it.
constexpr uint8_t kStatusTimeOut = 0x01;

bool isServed(uint16_t port) {
    return port == kPortStatus || port == kPortControl || port == kPortEppData;
}

void tellUnavailable(std::ostream& out, std::string_view programName, std::string_view why) {
    out << programName << ": parallel port 0x" << std::hex << kPortBase << std::dec
        << " not available: " << why << "; acting as a port where nothing answers\n";
    out.flush();
}

constexpr std::string_view kSetEppInBios =
    "set the parallel port to EPP (or ECP+EPP) in the BIOS setup";

}  // namespace

DirectPort::DirectPort(PortAccess& access, PpdevDevice& claimDevice, std::string claimPath,
                       std::string_view programName, std::ostream& diagnostics,
                       const pc::StopRequest* stop)
    : access_(access),
      claim_(claimDevice, std::move(claimPath), programName, diagnostics, stop),
      programName_(programName),
      diagnostics_(diagnostics) {
    // The run is to end before the probe: nothing to say.
    if (claim_.state() == ParportClaim::State::Stopped) return;
    if (claim_.state() == ParportClaim::State::Busy) {
        tellUnavailable(diagnostics, programName,
                        claim_.path() + " is held by another program (" + claim_.reason() + ")");
        return;
    }
    if (claim_.state() == ParportClaim::State::Failed) {
        // Without the claim the port is still usable; only the guard against
        // other drivers is missing.
        diagnostics << programName << ": " << claim_.path() << ": " << claim_.reason()
                    << "; using the port without claiming it\n";
    }
    for (const Range& range : kRegisterRanges) {
        if (const int error = access_.grant(range.first, range.count); error != 0) {
            std::string why = std::strerror(error);
            if (error == EPERM)
                why +=
                    " (needs root or CAP_SYS_RAWIO; --bridge=ppdev needs neither, only "
                    "access to the port's /dev/parportN)";
            if (error == ENOSYS) why += " (no port I/O on this machine; try --bridge=ppdev)";
            tellUnavailable(diagnostics, programName, why);
            claim_.release();
            return;
        }
    }
    available_ = true;
    // A port without an ECR is used in the mode the BIOS set up; whether
    // that is EPP, the time-out bit tells as the link goes.
    if (access_.grant(kPortEcr, 1) == 0 && !enterEppMode()) becomeNullPort(ecrRefusal_);
}

DirectPort::~DirectPort() {
    exitGuard_.reset();
    if (hasEcr_) restoreEcr(this);
}

// Nothing decoding the address reads 0xFF; a FIFO full and empty at once is
// no FIFO. A card that decodes only ten address bits answers at 0x77A with
// its control register, so the toggle of the ECR's nErrIntrEn bit is checked
// on the control register first (where it is the interrupt enable, a bit no
// wire carries): an ECR follows the toggle, a mirror moves the control
// register instead, and a plain latch or an open bus does neither.
bool DirectPort::ecrPresent() {
    const uint8_t ecr = access_.in(kPortEcr);
    if (ecr == 0xFF || (ecr & kEcrFifoBits) == kEcrFifoBits) return false;
    const uint8_t control = access_.in(kPortControl);
    access_.out(kPortEcr, static_cast<uint8_t>(ecr ^ kEcrToggleBit));
    const bool mirror = access_.in(kPortControl) != control;
    const bool followed = ((access_.in(kPortEcr) ^ ecr) & kEcrToggleBit) != 0;
    access_.out(kPortEcr, ecr);
    return followed && !mirror;
}

bool DirectPort::enterEppMode() {
    if (!ecrPresent()) return true;
    savedEcr_ = access_.in(kPortEcr);
    hasEcr_ = true;
    setEcrMode(kEcrModeEpp);
    // A run that ends by a signal puts the mode back too.
    exitGuard_.emplace(restoreEcr, this);
    // A chip that has no EPP, or whose EPP the BIOS turned off, keeps (or
    // falls back to) another mode.
    const uint8_t mode = access_.in(kPortEcr)&kEcrModeMask;
    if (mode == kEcrModeEpp) return true;
    char reads[8];
    std::snprintf(reads, sizeof reads, "%u%u%u", (mode >> 7) & 1u, (mode >> 6) & 1u,
                  (mode >> 5) & 1u);
    ecrRefusal_ = std::string("the port does not do EPP: its ECR (0x77A) keeps mode ") + reads +
                  " when EPP (100) is written; " + std::string(kSetEppInBios);
    return false;
}

void DirectPort::becomeNullPort(std::string_view why) {
    tellUnavailable(diagnostics_, programName_, why);
    available_ = false;
    claim_.release();
}

void DirectPort::watchStatus(uint8_t status) {
    if (!justCleared_) return;
    justCleared_ = false;
    if ((status & kStatusTimeOut) == 0) {
        clearingsThatFailed_ = 0;
        return;
    }
    if (++clearingsThatFailed_ < kFailedClearingsForNoEpp) return;
    becomeNullPort(
        "the port does not do EPP: its EPP time-out bit (status bit 0) does not clear; " +
        std::string(kSetEppInBios));
}

void DirectPort::restoreEcr(void* port) {
    auto* self = static_cast<DirectPort*>(port);
    self->setEcrMode(self->savedEcr_ & kEcrModeMask);
}

void DirectPort::setEcrMode(uint8_t mode) {
    const uint8_t ecr = access_.in(kPortEcr);
    const uint8_t current = ecr & kEcrModeMask;
    if (current == mode) return;
    // The ECP rules allow a change between two of the modes 010 and above
    // only by way of 000 or 001.
    if (current > kEcrModePs2 && mode > kEcrModePs2)
        access_.out(kPortEcr, static_cast<uint8_t>((ecr & 0x1F) | kEcrModePs2));
    access_.out(kPortEcr, static_cast<uint8_t>((ecr & 0x1F) | mode));
}

uint8_t DirectPort::in(uint16_t port) {
    if (!isServed(port)) return 0xFF;
    if (!available_) return port == kPortStatus ? kNullStatus : kNullData;
    const uint8_t value = access_.in(port);
    if (port == kPortStatus) {
        watchStatus(value);
        if (!available_) return kNullStatus;
    } else if (port == kPortEppData) {
        justCleared_ = false;
    }
    return value;
}

void DirectPort::out(uint16_t port, uint8_t value) {
    if (!available_ || !isServed(port)) return;
    access_.out(port, value);
    if (port == kPortStatus) justCleared_ = (value & kStatusTimeOut) != 0;
    if (port == kPortEppData) justCleared_ = false;
}

}  // namespace pc::hw
