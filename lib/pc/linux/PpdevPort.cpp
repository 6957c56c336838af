#include "lib/pc/linux/PpdevPort.h"

#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/pc/Pc.h"
#include "lib/pc/linux/DirectPort.h"

namespace pc::hw {

namespace {

// The status bit the hardware uses for the EPP time-out.
constexpr uint8_t kTimeoutBit = 0x01;

bool isServed(uint16_t port) {
    return port == kPortStatus || port == kPortControl || port == kPortEppData;
}

std::string describe(int error) {
    return std::strerror(error);
}

// The group that owns the device, by name where it has one.
std::string owningGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(info.st_gid);
}

// The usual causes behind an open that fails, in the words of what to do.
// A user added to a group has it only in sessions that begin afterwards.
std::string openHint(int error, const std::string& path) {
    switch (error) {
        case EACCES: {
            const std::string owner = owningGroup(path);
            if (owner.empty())
                return " (add yourself to the group that owns " + path +
                       ", then log in again: the group counts only from a new login)";
            return " (" + path + " belongs to group " + owner +
                   ": add yourself with sudo usermod -aG " + owner +
                   " $USER, then log in again: the group counts only from a new login)";
        }
        case ENOENT:
            return " (is the ppdev module loaded?)";
        case ENODEV:
        case ENXIO:
            return " (no parallel port behind it)";
        default:
            return "";
    }
}

}  // namespace

PpdevPort::PpdevPort(PpdevDevice& device, std::string_view programName, std::ostream& diagnostics,
                     std::string path, const pc::StopRequest* stop)
    : device_(device), claim_(device, std::move(path), programName, diagnostics, stop) {
    // The run is to end before the probe: nothing to say.
    if (claim_.state() == ParportClaim::State::Stopped) return;
    std::string why;
    if (!claim_.held()) {
        why = whyNotClaimed();
    } else if (enterEppMode(programName, diagnostics, why)) {
        fd_ = claim_.fd();
        // A run that ends by a signal leaves the port in compatibility mode
        // too, so that the kernel's close does not reset the bridge.
        exitGuard_.emplace(leaveEppMode, this);
        return;
    }
    claim_.release();
    diagnostics << programName << ": " << claim_.path() << ": " << why
                << "; acting as a port where nothing answers\n";
    diagnostics.flush();
}

// The kernel takes a port given back in EPP mode to compatibility mode on
// close, and that way out of EPP pulses nInit low, the bridge's reset line,
// and leaves nSelectIn asserted. Set while the port is still claimed, the
// mode is compatibility already when the port goes: no line moves.
PpdevPort::~PpdevPort() {
    exitGuard_.reset();
    if (fd_ >= 0) leaveEppMode(this);
}

void PpdevPort::leaveEppMode(void* port) {
    auto* self = static_cast<PpdevPort*>(port);
    int mode = IEEE1284_MODE_COMPAT;
    self->device_.ioctl(self->fd_, PPSETMODE, &mode);
}

std::string PpdevPort::whyNotClaimed() const {
    const int error = claim_.error();
    switch (claim_.failedStep()) {
        case ParportClaim::Step::Open:
            return describe(error) + openHint(error, claim_.path());
        case ParportClaim::Step::Exclusive:
            return "cannot claim the port: " + describe(error) +
                   (error == ENOTTY ? " (not a ppdev device)" : "");
        default:
            return "cannot claim the port: " + claim_.reason() +
                   (claim_.state() == ParportClaim::State::Busy ? " (another program holds it)"
                                                                : "");
    }
}

// PPNEGOT is never used: the bridge is not an IEEE 1284 peripheral and
// takes EPP cycles without a negotiation.
bool PpdevPort::enterEppMode(std::string_view programName, std::ostream& diagnostics,
                             std::string& why) {
    // Without EPP in the hardware the kernel runs EPP cycles in software,
    // line by line: slower, and with its own timing. It may still serve, so
    // it is said, not refused. A kernel that cannot tell is not guessed at.
    unsigned int modes = 0;
    if (device_.ioctl(claim_.fd(), PPGETMODES, &modes) >= 0 && (modes & PARPORT_MODE_EPP) == 0) {
        diagnostics << programName << ": " << claim_.path()
                    << ": the port has no hardware EPP; the kernel's software EPP is used, "
                       "which may be too slow for the bridge\n";
        diagnostics.flush();
    }
    int mode = IEEE1284_MODE_EPP;
    if (const int error = device_.ioctl(claim_.fd(), PPSETMODE, &mode); error < 0) {
        why = "cannot set EPP mode: " + describe(-error);
        return false;
    }
    return true;
}

uint8_t PpdevPort::in(uint16_t port) {
    if (!isServed(port)) return 0xFF;
    if (!available()) return port == kPortStatus ? kNullStatus : kNullData;
    if (port == kPortEppData) return readData();
    unsigned char value = 0;
    const unsigned long request = port == kPortStatus ? PPRSTATUS : PPRCONTROL;
    if (device_.ioctl(fd_, request, &value) < 0)
        value = port == kPortStatus ? kNullStatus : kNullData;
    if (port != kPortStatus) return value;
    // Whatever the driver left in the hardware bit is stale: it clears the
    // bit around its own cycles.
    return static_cast<uint8_t>((value & ~kTimeoutBit) | (timedOut_ ? kTimeoutBit : 0));
}

void PpdevPort::out(uint16_t port, uint8_t value) {
    if (!available() || !isServed(port)) return;
    if (port == kPortEppData) {
        writeData(value);
    } else if (port == kPortControl) {
        unsigned char control = value;
        device_.ioctl(fd_, PPWCONTROL, &control);
    } else if ((value & kTimeoutBit) != 0) {
        // The status register is read-only but for the time-out bit, which
        // a 1 clears.
        timedOut_ = false;
    }
}

// A cycle that moved no byte, whatever the reason the driver gives (EAGAIN:
// the bridge did not answer in time; EIO, ETIMEDOUT from other drivers),
// is a time-out to the library: the flag is set and the bus floats.
uint8_t PpdevPort::readData() {
    unsigned char byte = 0;
    ssize_t got = 0;
    do {
        got = device_.read(fd_, &byte, 1);
    } while (got == -EINTR);
    if (got == 1) return byte;
    timedOut_ = true;
    return kNullData;
}

void PpdevPort::writeData(uint8_t value) {
    const unsigned char byte = value;
    ssize_t put = 0;
    do {
        put = device_.write(fd_, &byte, 1);
    } while (put == -EINTR);
    if (put != 1) timedOut_ = true;
}

}  // namespace pc::hw
