#include "sim/SimPc.h"

#include <algorithm>
#include <csignal>

#include "lib/epp/Commands.h"

namespace sim {

namespace {
constexpr int64_t kNsPerDay = pc::kMicrosecondsPerDay * 1000;
}

SimPc::SimPc(Bridge& bridge, pc::Console& console, pc::FileSystem& files, const FaultPlan& plan,
             int64_t startOfDayUs, const pc::StopRequest* stop)
    : bridge_(bridge),
      console_(console),
      files_(files),
      startOfDayNs_(startOfDayUs * 1000),
      slowCycleNs_(int64_t{plan.pcSlowMicroseconds} * 1000),
      planned_(plan.keys),
      signals_(plan.signals),
      stop_(stop) {}

void SimPc::spend(int64_t ns) {
    now_ += ns;
    idleAt_ = now_ + kIdleClockReads * kClockReadNs;
}

void SimPc::newTick() {
    if (!signals_.empty()) sendDueSignals();
    const int64_t dayNs = (startOfDayNs_ + now_) % kNsPerDay;
    const int64_t dayStart = startOfDayNs_ + now_ - dayNs;
    tick_ = pc::ticksAtTimeOfDay(dayNs / 1000);
    const int64_t tick = int64_t{tick_} + 1;
    // The last tick of the day lasts until midnight, when the count starts at 0.
    const int64_t at = tick >= pc::kTicksPerDay ? kNsPerDay : pc::timeOfDayAtTick(tick) * 1000;
    nextTickAt_ = std::max(dayStart + at - startOfDayNs_, now_ + 1);
}

int64_t SimPc::nextTick() {
    followTicks();
    return nextTickAt_;
}

uint8_t SimPc::inb(uint16_t port) {
    spend(kPortAccessNs);
    switch (port) {
        case epp::pStatus: {
            const bool ready = bridge_.ready(now_);
            const uint8_t status = static_cast<uint8_t>((ready ? epp::bSt_Ready : 0) |
                                                        (timeOut_ ? epp::bSt_TimeOut : 0));
            // A PC that finds the bridge busy polls until something changes;
            // let that time pass at once, up to the next tick at most.
            if (!ready) {
                now_ = std::max(now_, std::min(bridge_.nextEvent(now_), nextTick()));
                idleAt_ = now_ + kIdleClockReads * kClockReadNs;
            }
            return status;
        }
        case epp::pData: {
            uint8_t value = 0xFF;
            spend(slowCycleNs_);
            if (!bridge_.readCycle(value, now_)) {
                timeOut_ = true;
                spend(kFailedCycleNs);
            }
            return value;
        }
        default:
            return 0xFF;
    }
}

void SimPc::outb(uint16_t port, uint8_t value) {
    spend(kPortAccessNs);
    switch (port) {
        case epp::pStatus:
            if (value & epp::bSt_TimeOut) timeOut_ = false;
            break;
        case epp::pCtrl:
            bridge_.control(value, now_);
            break;
        case epp::pData:
            spend(slowCycleNs_);
            if (!bridge_.writeCycle(value, now_)) {
                timeOut_ = true;
                spend(kFailedCycleNs);
            }
            break;
        default:
            break;
    }
}

int32_t SimPc::clock() {
    now_ += kClockReadNs;
    if (now_ >= idleAt_) {
        now_ = nextTick();
        idleAt_ = now_ + kIdleClockReads * kClockReadNs;
    }
    followTicks();
    return tick_;
}

void SimPc::biosWait(uint16_t cx, uint16_t dx) {
    const int64_t us = (int64_t{cx} << 16) | dx;
    spend(us * 1000);
}

void SimPc::collectKeys() {
    // One pass that moves the keys now due, in plan order, and closes up the
    // rest: erasing them one by one cost a plan of many keys minutes.
    const uint64_t visited = bridge_.tracksVisited();
    size_t kept = 0;
    for (size_t i = 0; i < planned_.size(); ++i) {
        const KeyPress& key = planned_[i];
        const bool due = key.onTrack >= 0 ? (visited >> key.onTrack) & 1
                                          : now_ >= static_cast<int64_t>(key.atSeconds * 1e9);
        if (due)
            keys_.push_back(key.code);
        else
            planned_[kept++] = key;
    }
    planned_.erase(planned_.begin() + static_cast<std::ptrdiff_t>(kept), planned_.end());
}

// Looked at once a tick of the counter, which is as finely as a run tells
// time apart.
void SimPc::sendDueSignals() {
    const uint64_t visited = bridge_.tracksVisited();
    for (size_t i = 0; i < signals_.size(); ++i) {
        const PlannedSignal planned = signals_[i];
        const bool due = planned.onTrack >= 0
                             ? (visited >> planned.onTrack) & 1
                             : now_ >= static_cast<int64_t>(planned.atSeconds * 1e9);
        if (!due) continue;
        signals_.erase(signals_.begin() + static_cast<std::ptrdiff_t>(i--));
        std::raise(planned.number);
    }
}

bool SimPc::keyWaiting(uint16_t& code) {
    spend(kPortAccessNs);
    if (stop_ != nullptr && stop_->requested()) {
        code = pc::kStopKey;
        return true;
    }
    collectKeys();
    if (keys_.empty()) return false;
    code = keys_.front();
    return true;
}

uint16_t SimPc::keyRead() {
    spend(kPortAccessNs);
    if (stop_ != nullptr && stop_->requested()) return pc::kStopKey;
    collectKeys();
    if (keys_.empty()) return 0;
    const uint16_t code = keys_.front();
    keys_.pop_front();
    return code;
}

}  // namespace sim
