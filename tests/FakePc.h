// A PC for the library's unit tests: a scripted bridge that is ready when it
// has something to say or to take, a clock that the test drives, and a log
// of every port access in order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lib/epp/Commands.h"
#include "lib/pc/Console.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/Pc.h"
#include "lib/pc/TerminalSink.h"

namespace test {

class FakePc : public pc::Pc {
public:
    FakePc() : console_(sink_) {}

    // What the scripted bridge will send, in order.
    void queue(std::initializer_list<int> bytes) {
        for (int b : bytes) toPc.push_back(static_cast<uint8_t>(b));
    }
    void queue(const std::vector<uint8_t>& bytes) {
        toPc.insert(toPc.end(), bytes.begin(), bytes.end());
    }

    uint8_t inb(uint16_t port) override {
        tick();
        if (port == epp::pStatus) {
            ++statusReads;
            return static_cast<uint8_t>((isReady() ? epp::bSt_Ready : 0) |
                                        (timeOut ? epp::bSt_TimeOut : 0));
        }
        if (port == epp::pData) {
            ++dataReads;
            if (failReads > 0 || toPc.empty()) {
                if (failReads > 0) --failReads;
                timeOut = true;
                return 0xEE;  // what a cycle that timed out leaves on the bus
            }
            const uint8_t v = toPc.front();
            toPc.pop_front();
            return v;
        }
        return 0xFF;
    }
    void outb(uint16_t port, uint8_t value) override {
        tick();
        log.push_back({port, value});
        if (port == epp::pStatus && (value & epp::bSt_TimeOut)) timeOut = false;
        if (port == epp::pData) {
            if (acceptWrites == 0) refuseAll = true;
            if (acceptWrites > 0) --acceptWrites;
            if (failWrites > 0 || refuseAll) {
                if (failWrites > 0) --failWrites;
                timeOut = true;
                return;
            }
            fromPc.push_back(value);
        }
    }
    int32_t clock() override {
        ++clockReads;
        return ticks;
    }
    void biosWait(uint16_t cx, uint16_t dx) override { waits.push_back((uint32_t{cx} << 16) | dx); }
    bool keyWaiting(uint16_t& code) override {
        if (keys.empty()) return false;
        code = keys.front();
        return true;
    }
    uint16_t keyRead() override {
        const uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }
    // Nothing outside asks these runs to stop.
    bool stopRequested() const override { return false; }
    pc::Console& console() override { return console_; }
    pc::FileSystem& files() override { return files_; }

    const std::string& output() const { return sink_.bytes(); }

    struct Write {
        uint16_t port;
        uint8_t value;
    };
    // Bytes the bridge sends; while empty it is busy for reads.
    std::deque<uint8_t> toPc;
    std::vector<uint8_t> fromPc;
    std::vector<Write> log;
    std::vector<uint32_t> waits;
    std::deque<uint16_t> keys;
    bool busy = false;  // the ready line stays low
    bool readyForWrites = true;
    bool refuseAll = false;  // every data write times out
    int failReads = 0;       // so many read cycles time out first
    int failWrites = 0;
    int acceptWrites = -1;  // after so many taken bytes, refuse all (-1: never)
    // After so many taken bytes the ready line stays low: a bridge that took
    // a command and never answers (-1: never).
    int busyAfterWrites = -1;
    bool timeOut = false;
    int32_t ticks = 1000;
    // The clock advances one tick every so many port accesses.
    int accessesPerTick = 50;
    int statusReads = 0, dataReads = 0, clockReads = 0;

private:
    bool isReady() const {
        if (busyAfterWrites >= 0 && fromPc.size() >= static_cast<size_t>(busyAfterWrites))
            return false;
        return !busy && (!toPc.empty() || readyForWrites);
    }
    void tick() {
        if (++accesses_ % accessesPerTick == 0) ++ticks;
    }

    pc::CaptureSink sink_;
    pc::Console console_;
    pc::MemoryFileSystem files_;
    int accesses_ = 0;
};

}  // namespace test
