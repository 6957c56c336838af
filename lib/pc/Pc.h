// The PC as the library sees it: the parallel port's registers, the BIOS tick
// counter, the BIOS wait and keyboard services, the console and the files.
// Everything above this layer reaches the machine only through this
// interface; the backends (simulated bridge, direct port I/O) implement it.
#pragma once

#include <cstdint>

namespace pc {

class Console;
class FileSystem;

// Port addresses the library may touch. A backend may refuse any other.
constexpr uint16_t kPortStatus = 0x379;
constexpr uint16_t kPortControl = 0x37A;
constexpr uint16_t kPortEppData = 0x37C;

// The BIOS tick counter runs at 1,193,180 / 65,536 Hz (about 18.2065 Hz)
// and returns to 0 at midnight, after 0x1800B0 ticks.
constexpr int32_t kTicksPerDay = 0x1800B0;
constexpr int64_t kMicrosecondsPerDay = 86'400'000'000;

// Ticks since midnight for a time of day given in microseconds, the way the
// BIOS counts them: the day holds exactly kTicksPerDay ticks.
constexpr int32_t ticksAtTimeOfDay(int64_t microsecondsSinceMidnight) {
    return static_cast<int32_t>(microsecondsSinceMidnight * kTicksPerDay / kMicrosecondsPerDay);
}

// The first moment (microseconds since midnight) at which the counter shows
// `ticks`: the inverse of ticksAtTimeOfDay, rounded up.
constexpr int64_t timeOfDayAtTick(int64_t ticks) {
    return (ticks * kMicrosecondsPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

class Pc {
public:
    virtual ~Pc() = default;

    // One access to an I/O port: one bus cycle; on the EPP data register one
    // EPP data cycle.
    virtual uint8_t inb(uint16_t port) = 0;
    virtual void outb(uint16_t port, uint8_t value) = 0;

    // The BIOS tick counter at 0040:006C, read as one 32-bit value.
    virtual int32_t clock() = 0;

    // INT 15h function 86h: wait CX:DX microseconds. Its failure indication
    // is not part of the interface; a backend without the service returns.
    virtual void biosWait(uint16_t cx, uint16_t dx) = 0;

    // INT 16h function 11h: is a keystroke waiting? If so, its code (scan
    // code << 8 | character) is stored in `code` and the key stays waiting.
    virtual bool keyWaiting(uint16_t& code) = 0;
    // INT 16h function 10h: take the waiting keystroke and return its code.
    virtual uint16_t keyRead() = 0;

    // Whether the run has been asked to stop from outside (a signal; see
    // StopRequest). Looked at without taking a key and without a bus cycle
    // or any time spent, so that a program can end a long track after the
    // pass in progress; the key polls read the same request as Esc.
    virtual bool stopRequested() const = 0;

    virtual Console& console() = 0;
    virtual FileSystem& files() = 0;
};

}  // namespace pc
