// The simulated bridge behind the hardware backends' own primitives: a
// PortAccess for the direct backend, a PpdevDevice for the ppdev backend and
// a MonotonicClock, all on the simulator's virtual clock, which the bridge
// shares. Whole programs then run through DirectPort and PpdevPort exactly as
// on a PC, and nothing depends on the host's speed.
//
// The parts keep a record: the claim, the privilege step and the release in
// full, the first register accesses as text (readiness polls in a row
// counted as one), and a check of every access against the registers and
// values the link may use.
#pragma once

#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "lib/pc/Console.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/HardwareHost.h"
#include "sim/Bridge.h"
#include "sim/Faults.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"
#include "sim/Trace.h"

namespace test {

// The simulated machine the parts forward to, and what they saw.
struct SimBench {
    explicit SimBench(uint64_t seed = 1, formats::Diskette start = sim::sampleDiskette(),
                      int64_t clockUs = 12 * 3600 * int64_t{1'000'000})
        : disk(std::move(start)),
          bridge(disk, plan, seed, trace),
          pc(bridge, console, files, plan, clockUs) {}

    // One access, as the bridge's side of the port saw it.
    void note(const std::string& entry) {
        ++accesses;
        if (entry == lastEntry && entry.rfind("in 379", 0) == 0) return;  // a readiness poll
        if (entry == lastEntry && entry == "PPRSTATUS") return;
        lastEntry = entry;
        if (log.size() < kLogged) log.push_back(entry);
        if (afterAccess) afterAccess();
    }
    // A control write: only the link reset's two values may reach the bridge.
    void control(uint8_t value) {
        if (value != 0x00 && value != 0x04) ++wrongControl;
        controlWrites.push_back({value, pc.now()});
    }

    static constexpr size_t kLogged = 64;

    sim::FaultPlan plan;
    formats::Diskette disk;
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge;
    sim::SimPc pc;

    std::vector<std::string> log;
    std::string lastEntry;
    long accesses = 0;
    int wrongControl = 0;
    int foreignPorts = 0;  // accesses to registers the link never uses
    struct ControlWrite {
        uint8_t value;
        int64_t at;
    };
    std::vector<ControlWrite> controlWrites;
    // Called after each access, for tests that act at a given moment.
    std::function<void()> afterAccess;
};

// What a hardware run says when its standard input is no terminal, as the
// parts' keyboard (descriptor -1) is not.
inline std::string noKeyboardLine(const std::string& program) {
    return program +
           ": standard input is not a terminal, so Esc is not available; stop the run with "
           "Ctrl-C or kill -INT " +
           std::to_string(::getpid()) + ": it then ends after the current track\n";
}

inline std::string hexByte(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Port I/O on the simulated bridge. The port has no ECR: nothing answers at
// 0x77A, as on a port that the BIOS set to EPP itself.
class SimPortAccess final : public pc::hw::PortAccess {
public:
    explicit SimPortAccess(SimBench& bench) : bench_(bench) {}
    int grant(uint16_t first, uint16_t count) override {
        bench_.log.push_back("grant " + std::to_string(first) + "+" + std::to_string(count));
        return first == pc::kPortStatus || first == pc::kPortEppData ? 0 : EINVAL;
    }
    uint8_t in(uint16_t port) override {
        if (!served(port)) return 0xFF;
        const uint8_t value = bench_.pc.inb(port);
        bench_.note("in " + portName(port));
        return value;
    }
    void out(uint16_t port, uint8_t value) override {
        if (!served(port)) return;
        if (port == pc::kPortControl) bench_.control(value);
        if (port == pc::kPortStatus && value != 0x01) ++bench_.wrongControl;
        bench_.pc.outb(port, value);
        bench_.note("out " + portName(port) + " " + hexByte(value));
    }

private:
    bool served(uint16_t port) {
        const bool ok =
            port == pc::kPortStatus || port == pc::kPortControl || port == pc::kPortEppData;
        if (!ok) ++bench_.foreignPorts;
        return ok;
    }
    static std::string portName(uint16_t port) {
        char text[8];
        std::snprintf(text, sizeof text, "%03X", port);
        return text;
    }
    SimBench& bench_;
};

// The ppdev driver over the simulated bridge. A data cycle that timed out
// moves no byte, as the driver reports it. The accesses are charged as the
// direct port's are: the status write that the library makes before each
// transfer attempt, which ppdev keeps to itself, is made on the simulated
// port when the attempt's first status read arrives. So a run over ppdev
// takes the very virtual time of the direct run, and the same seed gives
// the same run.
class SimPpdev final : public pc::hw::PpdevDevice {
public:
    explicit SimPpdev(SimBench& bench) : bench_(bench) {}
    int open(const char* path, int) override {
        bench_.log.push_back(std::string("open ") + path);
        if (open_) return -EBUSY;
        open_ = true;
        return kFd;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        if (!valid(fd)) return -EBADF;
        switch (request) {
            case PPEXCL:
                bench_.log.push_back("PPEXCL");
                return 0;
            case PPGETMODES:
                bench_.log.push_back("PPGETMODES");
                *static_cast<unsigned int*>(argument) =
                    PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_EPP;
                return 0;
            case PPSETMODE: {
                const int mode = *static_cast<int*>(argument);
                mode_ = mode;
                bench_.log.push_back(mode == IEEE1284_MODE_EPP      ? "PPSETMODE EPP"
                                     : mode == IEEE1284_MODE_COMPAT ? "PPSETMODE COMPAT"
                                                                    : "PPSETMODE other");
                return 0;
            }
            case PPRELEASE:
                bench_.log.push_back("PPRELEASE");
                claimed_ = false;
                return 0;
            case PPRSTATUS:
                if (afterCycle_) {
                    afterCycle_ = false;  // the check of the cycle just made
                    attemptStarts_ = true;
                } else if (attemptStarts_) {
                    attemptStarts_ = false;
                    bench_.pc.outb(pc::kPortStatus, 0x01);
                }
                *static_cast<unsigned char*>(argument) = bench_.pc.inb(pc::kPortStatus);
                bench_.note("PPRSTATUS");
                return 0;
            case PPWCONTROL: {
                const uint8_t value = *static_cast<unsigned char*>(argument);
                control_ = value;
                attemptStarts_ = true;
                bench_.control(value);
                bench_.pc.outb(pc::kPortControl, value);
                bench_.note("PPWCONTROL " + hexByte(value));
                return 0;
            }
            case PPRCONTROL:
                *static_cast<unsigned char*>(argument) = control_;
                return 0;
            default:
                bench_.log.push_back("ioctl " + std::to_string(request));
                ++bench_.foreignPorts;
                return -ENOTTY;
        }
    }
    int claim(int fd, int64_t) override {
        if (!valid(fd)) return -EBADF;
        bench_.log.push_back("PPCLAIM");
        claimed_ = true;
        return 0;
    }
    ssize_t read(int fd, void* buffer, size_t count) override {
        if (!valid(fd) || count != 1 || mode_ != IEEE1284_MODE_EPP) return -EINVAL;
        *static_cast<unsigned char*>(buffer) = bench_.pc.inb(pc::kPortEppData);
        bench_.note("read");
        return cycleCompleted() ? 1 : -EAGAIN;
    }
    ssize_t write(int fd, const void* buffer, size_t count) override {
        if (!valid(fd) || count != 1 || mode_ != IEEE1284_MODE_EPP) return -EINVAL;
        const uint8_t value = *static_cast<const unsigned char*>(buffer);
        bench_.pc.outb(pc::kPortEppData, value);
        bench_.note("write " + hexByte(value));
        return cycleCompleted() ? 1 : -EAGAIN;
    }
    void close(int fd) override {
        bench_.log.push_back(claimed_ ? "close while claimed" : "close");
        if (fd == kFd) open_ = false;
    }

private:
    static constexpr int kFd = 7;
    bool valid(int fd) const { return open_ && fd == kFd; }
    bool cycleCompleted() {
        afterCycle_ = true;
        return !bench_.pc.timeOutFlag();
    }
    SimBench& bench_;
    bool open_ = false;
    bool claimed_ = false;
    int mode_ = IEEE1284_MODE_COMPAT;
    uint8_t control_ = 0x0C;
    bool afterCycle_ = false;
    bool attemptStarts_ = true;
};

// The steady clock is the virtual clock. A read costs what a read of the
// tick counter costs the simulated PC (and, as there, a loop of reads alone
// lets time jump to the next tick); a sleep is the BIOS wait.
class SimClock final : public pc::hw::MonotonicClock {
public:
    explicit SimClock(SimBench& bench) : bench_(bench) {}
    int64_t nowNs() override {
        bench_.pc.clock();
        return bench_.pc.now();
    }
    int sleepUntilNs(int64_t deadlineNs) override {
        int64_t leftUs = (deadlineNs - bench_.pc.now() + 999) / 1000;
        while (leftUs > 0) {
            const int64_t step = std::min<int64_t>(leftUs, 0xFFFFFFFF);
            bench_.pc.biosWait(static_cast<uint16_t>(step >> 16), static_cast<uint16_t>(step));
            leftUs -= step;
        }
        return 0;
    }

private:
    SimBench& bench_;
};

// The host of the hardware backends, made of the parts above. The privilege
// step only leaves its mark in the record.
class SimHardwareHost final : public pc::hw::HardwareHost {
public:
    explicit SimHardwareHost(SimBench& bench, int keyboardFd = -1)
        : bench_(bench), keyboardFd_(keyboardFd) {}
    std::unique_ptr<pc::hw::PortAccess> portAccess() override {
        return std::make_unique<SimPortAccess>(bench_);
    }
    std::unique_ptr<pc::hw::PpdevDevice> ppdevDevice() override {
        return std::make_unique<SimPpdev>(bench_);
    }
    std::unique_ptr<pc::hw::MonotonicClock> clock() override {
        return std::make_unique<SimClock>(bench_);
    }
    int64_t timeOfDayMicroseconds() override { return 12 * 3600 * int64_t{1'000'000}; }
    std::string parportListing() override { return listing; }
    int keyboardFd() override { return keyboardFd_; }
    std::string lockFolder() override { return locks; }
    bool dropPrivileges(std::string&) override {
        bench_.log.push_back("drop privileges");
        if (whenDropping) whenDropping();
        return true;
    }

    std::string listing = "/nonexistent";
    // What changes when the run gives up root, as the test says.
    std::function<void()> whenDropping;
    // Where the port's lock is taken; none by default, so that tests that
    // run at once do not wait for one another.
    std::string locks;

private:
    SimBench& bench_;
    int keyboardFd_;
};

}  // namespace test
