// A ppdev device of the tests' own that logs every call and fails the calls
// the test says, for the ppdev port and the direct port's claim.
#pragma once

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/pc/linux/PpdevDevice.h"

namespace pc::hw {

using Log = std::vector<std::string>;

// What a read answers: a byte, nothing (0 bytes), or an error (-errno).
constexpr int kNoByte = 0x100;

inline std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// A ppdev device that keeps the status and control lines as bytes, and
// answers from queues the test fills: errors for the next opens and for the
// next calls of each ioctl, results for the next data reads and writes.
// Once a queue is empty the call succeeds; a read with nothing queued finds
// no bridge answering (EAGAIN).
class FakePpdev final : public PpdevDevice {
public:
    int open(const char* path, int flags) override {
        log.push_back(std::string("open ") + path);
        openFlags = flags;
        if (const int error = next(openRefusals); error != 0) return -error;
        const int fd = nextFd++;
        openFds.insert(fd);
        return fd;
    }

    int ioctl(int fd, unsigned long request, void* argument) override {
        std::string entry = nameOf(request) + " " + std::to_string(fd);
        if (request == PPSETMODE) {
            const int mode = *static_cast<int*>(argument);
            entry += mode == IEEE1284_MODE_EPP      ? " EPP"
                     : mode == IEEE1284_MODE_COMPAT ? " COMPAT"
                                                    : " mode " + std::to_string(mode);
        }
        // Appended piece by piece: GCC 12 takes " " + a temporary string for
        // an overlapping copy (-Wrestrict).
        if (request == PPWCONTROL) {
            entry += ' ';
            entry += hex2(*static_cast<unsigned char*>(argument));
        }
        log.push_back(entry);
        if (!openFds.count(fd)) return -EBADF;
        if (const int error = next(ioctlRefusals[request]); error != 0) return -error;
        if (request == PPRSTATUS) *static_cast<unsigned char*>(argument) = status;
        if (request == PPRCONTROL) *static_cast<unsigned char*>(argument) = control;
        if (request == PPWCONTROL) control = *static_cast<unsigned char*>(argument);
        if (request == PPGETMODES) *static_cast<unsigned int*>(argument) = modes;
        return 0;
    }

    // Logged as the ioctl it stands for; a refusal of ETIMEDOUT is a port
    // that stayed busy for the whole wait.
    int claim(int fd, int64_t patienceNs) override {
        patience.push_back(patienceNs);
        return ioctl(fd, PPCLAIM, nullptr);
    }

    ssize_t read(int fd, void* buffer, size_t count) override {
        log.push_back("read " + std::to_string(fd) + " " + std::to_string(count));
        if (!openFds.count(fd)) return -EBADF;
        if (dataIn.empty()) return -EAGAIN;
        const int answer = dataIn.front();
        dataIn.pop_front();
        if (answer < 0) return answer;
        if (answer == kNoByte) return 0;
        *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(answer);
        return 1;
    }

    ssize_t write(int fd, const void* buffer, size_t count) override {
        log.push_back("write " + std::to_string(fd) + " " + std::to_string(count) + " " +
                      hex2(*static_cast<const unsigned char*>(buffer)));
        if (!openFds.count(fd)) return -EBADF;
        if (writeResults.empty()) return static_cast<ssize_t>(count);
        const ssize_t result = writeResults.front();
        writeResults.pop_front();
        return result;
    }

    void close(int fd) override {
        log.push_back("close " + std::to_string(fd));
        if (openFds.erase(fd) == 0) log.push_back("closed twice or never opened");
    }

    // The log from entry `from` on.
    Log since(size_t from) const { return Log(log.begin() + static_cast<long>(from), log.end()); }

    std::deque<int> openRefusals;
    std::map<unsigned long, std::deque<int>> ioctlRefusals;
    std::deque<int> dataIn;
    std::deque<ssize_t> writeResults;
    uint8_t status = 0x00;
    uint8_t control = 0x00;
    // A port with hardware EPP, as a PC parallel port with ECP and EPP shows.
    unsigned int modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_EPP |
                         PARPORT_MODE_ECP | PARPORT_MODE_COMPAT;
    std::vector<int64_t> patience;

    Log log;
    int openFlags = 0;
    std::set<int> openFds;

private:
    static int next(std::deque<int>& errors) {
        if (errors.empty()) return 0;
        const int error = errors.front();
        errors.pop_front();
        return error;
    }

    static std::string nameOf(unsigned long request) {
        static const std::map<unsigned long, std::string> names = {
            {PPEXCL, "PPEXCL"},         {PPCLAIM, "PPCLAIM"},       {PPRELEASE, "PPRELEASE"},
            {PPSETMODE, "PPSETMODE"},   {PPNEGOT, "PPNEGOT"},       {PPRSTATUS, "PPRSTATUS"},
            {PPRCONTROL, "PPRCONTROL"}, {PPWCONTROL, "PPWCONTROL"}, {PPFCONTROL, "PPFCONTROL"},
            {PPRDATA, "PPRDATA"},       {PPWDATA, "PPWDATA"},       {PPDATADIR, "PPDATADIR"},
            {PPGETMODES, "PPGETMODES"},
        };
        const auto it = names.find(request);
        return it == names.end() ? "ioctl " + std::to_string(request) : it->second;
    }

    int nextFd = 3;
};

}  // namespace pc::hw
