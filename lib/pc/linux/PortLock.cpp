#include "lib/pc/linux/PortLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lib/pc/linux/ParportClaim.h"

namespace pc::hw {

namespace {

bool tryLock(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

std::string portLockName(uint16_t base) {
    char name[32];
    std::snprintf(name, sizeof name, "lork-port-%x.lock", base);
    return name;
}

std::string portLockNameForDevice(const std::string& device, const std::string& listing) {
    const std::string leaf = device.substr(device.rfind('/') + 1);
    // /dev/parportN is listed as parportN with its base address first.
    std::ifstream file(listing + "/" + leaf + "/base-addr");
    unsigned long base = 0;
    if (!leaf.empty() && file >> base && base <= 0xFFFF)
        return portLockName(static_cast<uint16_t>(base));
    std::string name = "lork-" + leaf + ".lock";
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return name;
}

// An existing lock file is opened as it is: another user's file in a sticky
// folder may be read but not created over (fs.protected_regular). Links are
// not followed, so that nobody can make us create or lock a file elsewhere.
bool PortLock::open(std::string& reason) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0 || errno != ENOENT) break;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ >= 0) return true;
    reason = std::strerror(errno);
    return false;
}

PortLock::PortLock(const std::string& folder, const std::string& name, MonotonicClock& clock,
                   std::string_view programName, std::ostream& diagnostics,
                   const pc::StopRequest* stop) {
    if (folder.empty()) return;
    path_ = folder + "/" + name;
    std::string reason;
    if (!open(reason)) {
        // Only a guard against a second run: without it the port still serves.
        state_ = State::Unavailable;
        diagnostics << programName << ": cannot take the port's lock " << path_ << ": " << reason
                    << "; going on without it\n";
        diagnostics.flush();
        return;
    }
    const int64_t start = clock.nowNs();
    bool said = false;
    for (;;) {
        if (tryLock(fd_)) {
            state_ = State::Held;
            return;
        }
        if (stop != nullptr && stop->requested()) {
            state_ = State::Stopped;
            break;
        }
        const int64_t waited = clock.nowNs() - start;
        if (waited >= kClaimGlanceNs && !said) {
            diagnostics << programName << ": " << path_ << ": waiting for the port ...\n";
            diagnostics.flush();
            said = true;
        }
        if (waited >= kClaimGlanceNs + kClaimPatienceNs) {
            state_ = State::Busy;
            diagnostics << programName << ": another run uses the port (" << path_
                        << " stayed locked for " << kClaimPatienceNs / 1'000'000'000
                        << " seconds); acting as a port where nothing answers\n";
            diagnostics.flush();
            break;
        }
        clock.sleepUntilNs(clock.nowNs() + kClaimSliceNs);
    }
    ::close(fd_);
    fd_ = -1;
}

PortLock::~PortLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pc::hw
