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

// What a wait cut short by a request to stop the run comes back with.
constexpr int kStoppedWait = -ECANCELED;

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

// PPCLAIM sleeps while another program has the port. A glance first; only a
// port that is really busy gets the message and the longer wait, slice by
// slice, so that a stop request ends it within a slice.
int ParportClaim::claimPatiently(std::string_view programName, std::ostream& diagnostics) {
    const int glance = device_.claim(fd_, kClaimGlanceNs);
    if (glance != -ETIMEDOUT) return glance;
    diagnostics << programName << ": " << path_ << ": waiting for the port ...\n";
    diagnostics.flush();
    for (int64_t waited = 0; waited < kClaimPatienceNs; waited += kClaimSliceNs) {
        if (stop_ != nullptr && stop_->requested()) return kStoppedWait;
        const int claimed = device_.claim(fd_, kClaimSliceNs);
        if (claimed != -ETIMEDOUT) return claimed;
    }
    return -ETIMEDOUT;
}

ParportClaim::ParportClaim(PpdevDevice& device, std::string path, std::string_view programName,
                           std::ostream& diagnostics, const pc::StopRequest* stop)
    : device_(device), path_(std::move(path)), stop_(stop) {
    if (path_.empty() || !open()) return;
    // PPEXCL only marks the coming claim as exclusive; it is the PPCLAIM
    // that fails when another driver is registered on the port. PPNEGOT is
    // never used: the bridge is not an IEEE 1284 peripheral.
    if (const int error = device_.ioctl(fd_, PPEXCL, nullptr); error < 0) {
        fail(Step::Exclusive, error);
        return;
    }
    const int exclusive = claimPatiently(programName, diagnostics);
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
    const int plain = claimPatiently(programName, diagnostics);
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
    const bool stopped = step == Step::Claim && negativeError == kStoppedWait;
    state_ = stopped  ? State::Stopped
             : absent ? State::NoDevice
             : busy   ? State::Busy
                      : State::Failed;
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
