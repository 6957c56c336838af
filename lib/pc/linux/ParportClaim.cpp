#include "lib/pc/linux/ParportClaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace pc::hw {

namespace {

// Errors that mean there is no ppdev port here rather than a port we failed
// to get: no node, no driver behind it, or a file that is no ppdev device.
bool meansNoDevice(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTTY ||
           error == EINVAL;
}

// PPCLAIM sleeps while another program has the port. A glance first; only a
// port that is really busy gets the message and the longer wait.
int claimPatiently(PpdevDevice& device, int fd, std::string_view programName,
                   const std::string& path, std::ostream& diagnostics) {
    const int glance = device.claim(fd, kClaimGlanceNs);
    if (glance != -ETIMEDOUT) return glance;
    diagnostics << programName << ": " << path << ": waiting for the port ...\n";
    diagnostics.flush();
    return device.claim(fd, kClaimPatienceNs);
}

}  // namespace

std::string parportDeviceAt(uint16_t base, const std::string& listing) {
    DIR* folder = opendir(listing.c_str());
    if (folder == nullptr) return "";
    std::string found;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind("parport", 0) != 0 || name.size() == 7) continue;
        // "888\t1912": the base and the base of the extended registers.
        std::ifstream file(listing + "/" + name + "/base-addr");
        unsigned long address = 0;
        if (file >> address && address == base) {
            found = "/dev/" + name;
            break;
        }
    }
    closedir(folder);
    return found;
}

ParportClaim::ParportClaim(PpdevDevice& device, std::string path, std::string_view programName,
                           std::ostream& diagnostics)
    : device_(device), path_(std::move(path)) {
    if (path_.empty() || !open()) return;
    // PPEXCL only marks the coming claim as exclusive; it is the PPCLAIM
    // that fails when another driver is registered on the port. PPNEGOT is
    // never used: the bridge is not an IEEE 1284 peripheral.
    if (const int error = device_.ioctl(fd_, PPEXCL, nullptr); error < 0) {
        fail(Step::Exclusive, error);
        return;
    }
    const int exclusive = claimPatiently(device_, fd_, programName, path_, diagnostics);
    if (exclusive >= 0) {
        state_ = State::Exclusive;
        return;
    }
    if (exclusive != -ENXIO) {
        fail(Step::Claim, exclusive);
        return;
    }
    // An exclusive claim is refused with ENXIO as soon as any other driver is
    // registered on the port, lp included, which is loaded on most systems
    // and drives the port only while it holds a claim of its own. A plain
    // claim keeps it off just as well; it is refused in turn only while
    // another program holds the port exclusively. The exclusive mark stays
    // with the descriptor, so the plain claim needs a fresh one.
    closeFd();
    if (!open()) return;
    const int plain = claimPatiently(device_, fd_, programName, path_, diagnostics);
    if (plain >= 0) {
        state_ = State::Shared;
        return;
    }
    fail(Step::Claim, plain);
}

ParportClaim::~ParportClaim() {
    release();
}

// Non-blocking, so that an EPP cycle the bridge does not answer comes back
// as EAGAIN instead of the driver waiting for the peripheral.
bool ParportClaim::open() {
    const int fd = device_.open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(Step::Open, fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void ParportClaim::fail(Step step, int negativeError) {
    closeFd();
    step_ = step;
    error_ = -negativeError;
    const bool absent = step != Step::Claim && meansNoDevice(error_);
    const bool busy = step == Step::Claim && (error_ == ENXIO || error_ == ETIMEDOUT);
    state_ = absent ? State::NoDevice : busy ? State::Busy : State::Failed;
}

std::string ParportClaim::reason() const {
    if (error_ == ETIMEDOUT && step_ == Step::Claim)
        return "the port stayed busy for " + std::to_string(kClaimPatienceNs / 1'000'000'000) +
               " seconds";
    return std::strerror(error_);
}

void ParportClaim::closeFd() {
    if (fd_ < 0) return;
    device_.close(fd_);
    fd_ = -1;
}

void ParportClaim::release() {
    if (fd_ < 0) return;
    if (held()) device_.ioctl(fd_, PPRELEASE, nullptr);
    closeFd();
    state_ = State::NoDevice;
}

}  // namespace pc::hw
