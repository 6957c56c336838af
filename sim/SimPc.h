// The PC on a virtual clock, with the simulated bridge on its parallel port.
//
// Every port access costs virtual time, a wait advances it, and a status read
// that finds the bridge busy lets time jump to the bridge's next event, but
// never past the next tick of the counter, so every deadline the library
// computes is tested exactly as on a real PC while an hour of disk work takes
// well under a second.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "lib/pc/Pc.h"
#include "lib/pc/StopRequest.h"
#include "sim/Bridge.h"
#include "sim/Faults.h"

namespace sim {

class SimPc : public pc::Pc {
public:
    static constexpr int64_t kPortAccessNs = 1'000;
    static constexpr int64_t kFailedCycleNs = 10'000;
    static constexpr int64_t kClockReadNs = 100;
    // A loop that reads nothing but the clock is waiting for the next tick.
    static constexpr int kIdleClockReads = 64;

    // `startOfDayUs`: the time of day at which the simulation starts. Once
    // `stop` (when given) is requested, every key poll finds Esc, as on the
    // hardware. The plan's signals are sent to the process itself.
    SimPc(Bridge& bridge, pc::Console& console, pc::FileSystem& files, const FaultPlan& plan,
          int64_t startOfDayUs, const pc::StopRequest* stop = nullptr);

    uint8_t inb(uint16_t port) override;
    void outb(uint16_t port, uint8_t value) override;
    int32_t clock() override;
    void biosWait(uint16_t cx, uint16_t dx) override;
    bool keyWaiting(uint16_t& code) override;
    uint16_t keyRead() override;
    pc::Console& console() override { return console_; }
    pc::FileSystem& files() override { return files_; }

    // Virtual nanoseconds since the start.
    int64_t now() const { return now_; }
    // Puts a key into the keyboard buffer.
    void pressKey(uint16_t code) { keys_.push_back(code); }
    // The port's EPP time-out flag (status bit 0) as it stands, read without
    // a port access: for a test transport that runs the cycles itself, as
    // the kernel's ppdev driver does.
    bool timeOutFlag() const { return timeOut_; }

private:
    void spend(int64_t ns);
    // The first moment after now_ at which the counter shows a new value.
    int64_t nextTick();
    // Brings the counter's value up to now_; it is worked out from the clock
    // only when a tick has passed, not at every read.
    void followTicks() {
        if (now_ >= nextTickAt_) newTick();
    }
    void newTick();
    void collectKeys();
    void sendDueSignals();

    Bridge& bridge_;
    pc::Console& console_;
    pc::FileSystem& files_;
    int64_t startOfDayNs_;
    int64_t now_ = 0;
    int64_t slowCycleNs_;
    bool timeOut_ = false;
    // A loop that reads nothing but the clock from now on until this moment
    // (kIdleClockReads reads after the last port access or wait) is waiting
    // for the next tick. Kept as a moment rather than a count of reads, so
    // that a clock read changes nothing but the time.
    int64_t idleAt_ = kIdleClockReads * kClockReadNs;
    // What the counter shows until nextTickAt_ (virtual time only moves on).
    int32_t tick_ = 0;
    int64_t nextTickAt_ = -1;
    std::vector<KeyPress> planned_;
    std::deque<uint16_t> keys_;
    std::vector<PlannedSignal> signals_;
    const pc::StopRequest* stop_;
};

}  // namespace sim
