// The parallel port at 0x378 reached with direct port I/O: the status,
// control and EPP data registers the library uses, with the port put into
// EPP mode where it has an extended control register. When the port cannot
// be had, it says why once and becomes a port where nothing answers, so the
// programs' start-up probe reports the missing bridge in their own words.
//
// A port that does not do EPP is found before the bridge is told anything:
// from the ECR where there is one (the mode written is read back), and
// otherwise from the EPP time-out bit as the link itself uses it. The link
// clears the bit before every transfer attempt; in EPP mode it then reads
// clear until a cycle fails, while a port in another mode has no such bit
// and reads whatever its unused line gives. Watching the link's own
// accesses adds none: on a port that does EPP the bridge sees exactly the
// accesses the link makes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/pc/linux/ExitGuard.h"
#include "lib/pc/linux/ParportClaim.h"
#include "lib/pc/linux/PortAccess.h"
#include "lib/pc/linux/PpdevDevice.h"

namespace pc::hw {

constexpr uint16_t kPortBase = 0x378;
constexpr uint16_t kPortEcr = kPortBase + 0x402;

// ECR bits 7..5 select the mode: 001 PS/2, 100 EPP. Bit 4 (nErrIntrEn) is
// the one the presence test turns over and back; bits 1 and 0 show the FIFO,
// which cannot be full and empty at once.
constexpr uint8_t kEcrModeMask = 0xE0;
constexpr uint8_t kEcrModePs2 = 0x20;
constexpr uint8_t kEcrModeEpp = 0x80;
constexpr uint8_t kEcrToggleBit = 0x10;
constexpr uint8_t kEcrFifoBits = 0x03;

// A port whose time-out bit reads set after this many clearings in a row
// does not do EPP. One is not enough: some chips clear the bit when the
// status is read rather than when a 1 is written, and show a time-out of
// an earlier run once more.
constexpr int kFailedClearingsForNoEpp = 2;

// What a port where nothing answers reads: a clear bit 7 in the status
// (BUSY asserted) so the bridge never seems ready, and a floating bus on
// every other register.
constexpr uint8_t kNullStatus = 0x00;
constexpr uint8_t kNullData = 0xFF;

class DirectPort {
public:
    // Claims the port through `claimDevice` at `claimPath` (nothing to claim
    // when empty), then asks `access` for the registers. A refusal is told
    // on `diagnostics` as one line starting with `programName`. A wait for
    // a busy port ends early when `stop` is requested.
    DirectPort(PortAccess& access, PpdevDevice& claimDevice, std::string claimPath,
               std::string_view programName, std::ostream& diagnostics,
               const pc::StopRequest* stop = nullptr);
    // Puts the ECR mode back and gives up the claim.
    ~DirectPort();
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    // Whether the registers are really reached (false: the null port).
    bool available() const { return available_; }
    bool hasEcr() const { return hasEcr_; }

    // Only kPortStatus, kPortControl and kPortEppData are served; any other
    // port reads 0xFF and ignores writes.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

private:
    bool ecrPresent();
    bool enterEppMode();
    // Watches the link's clearing of the time-out bit (see above).
    void watchStatus(uint8_t status);
    void becomeNullPort(std::string_view why);
    void setEcrMode(uint8_t mode);
    static void restoreEcr(void* port);

    PortAccess& access_;
    ParportClaim claim_;
    std::string programName_;
    std::ostream& diagnostics_;
    bool available_ = false;
    // The time-out bit: cleared by the link's last status write, with no
    // data cycle since; clearings in a row after which it still read set.
    bool justCleared_ = false;
    int clearingsThatFailed_ = 0;
    bool hasEcr_ = false;
    uint8_t savedEcr_ = 0;
    std::string ecrRefusal_;
    std::optional<ExitGuard> exitGuard_;
};

}  // namespace pc::hw
