// The simulated bridge's firmware, seen from the port: the EPP handshake
// (ready line, cycles that complete or time out), INIT, the command decoder,
// the replies and the streams, computed from the turning disk as it is read.
//
// The bridge is always in one of a few phases: waiting for a command code,
// for its argument, sending bytes (a reply, a sector frame, a raw track), or,
// inside the sector-frame stream, waiting for the PC's next request. Each
// byte it sends becomes available at the moment the disk has delivered it;
// the PC's reads wait for that through the ready line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/Drive.h"
#include "sim/Faults.h"
#include "sim/HeadReader.h"
#include "sim/Rng.h"
#include "sim/Trace.h"

namespace sim {

// The chance of each cell reading wrong for a head `quarters` quarter tracks
// off the centre of the recording it hears.
double offCentreFlipChance(double quarters);

// What the simulated firmware answers to cmd_Version, before its final 127.
constexpr const char* kVersionText = "Мост \"ЛОРК\" (имитатор), прошивка 1.0\r\n";

class Bridge {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    // Bytes the bridge holds for the PC inside a frame before the disk
    // overwrites them.
    static constexpr size_t kFrameBuffer = 8;
    // Bytes of a raw track write the bridge holds ahead of the disk.
    static constexpr uint32_t kWriteBuffer = 8;
    // One byte on the disk: 8 bit cells of 4 us.
    static constexpr int64_t kByteNs = 32'000;

    Bridge(formats::Diskette& disk, const FaultPlan& plan, uint64_t seed, Trace& trace);

    // The ready line at `now`: one comparison, since the bridge keeps the
    // moment it becomes ready up to date whenever its state changes.
    bool ready(int64_t now) const { return now >= readyAt_; }
    // The next moment at which the ready line may change by itself.
    int64_t nextEvent(int64_t now) const { return now < readyAt_ ? readyAt_ : kNever; }
    // One EPP data cycle; false when the bridge did not complete it.
    bool writeCycle(uint8_t value, int64_t now);
    bool readCycle(uint8_t& value, int64_t now) {
        if (now < readyAt_ || phase_ != Phase::Send) {
            value = 0xFF;  // nothing drives the bus
            return false;
        }
        const size_t i = next_;
        if (i >= plainBefore_) {
            value = readSpecial(now);
            return true;
        }
        // A plain byte: neither the last, nor the closing status, nor the
        // one after which a planned hang begins.
        if (i - watchFrom_ < watchCount_ && now > out_[i + kFrameBuffer].at) noteOverrun(now);
        value = out_[i].value;
        ++bytesSent_;
        next_ = i + 1;
        readyAt_ = std::max(busyUntil_, out_[i + 1].at);
        return true;
    }
    // A write of the port's control register; bit 2 is the INIT line.
    void control(uint8_t value, int64_t now);

    Drive& drive() { return drive_; }
    uint8_t sequencerTable() const { return table_; }
    // Bit t set: the head has been sent to track t.
    uint64_t tracksVisited() const { return visited_; }
    // Every byte the PC sent in the last raw track write, end marker included.
    const std::vector<uint8_t>& lastWriteStream() const { return lastWrite_; }
    // Bytes the PC has taken from the bridge since the start, in every
    // stream and reply.
    long bytesSent() const { return bytesSent_; }

private:
    enum class Phase { Command, Argument, Send, FrameRequest, WriteStream };
    struct Out {
        uint8_t value;
        int64_t at;
    };

    // The moment the ready line goes up, worked out from the state.
    void refreshReady();
    // The bytes of out_ that readCycle takes without a second look, and the
    // ones that may find the PC behind the disk.
    void findPlainBytes();
    // A byte of out_ that is not plain: the closing status, the last byte,
    // or the one after which the bridge falls silent.
    uint8_t readSpecial(int64_t now);
    void noteOverrun(int64_t now);
    // What a data write cycle does with the byte, by phase.
    bool takeCycle(uint8_t value, int64_t now);
    // Takes a command code; false when the plan makes the bridge refuse it.
    bool take(uint8_t code, int64_t now);
    void execute(uint8_t arg, int64_t now);
    void send(std::vector<Out> bytes, Phase after);
    void openFrameStream(int64_t now);
    void buildFrame(int64_t now);
    void buildRawTrack(int64_t now);
    HeadReader reader(int64_t now);
    // The track as the head reads it this time: the track itself, or a copy
    // in heard_ where a marginal spot reads the other way.
    const formats::Track* heardReading(const formats::Track& track);
    // A read of the data field whose bits include `bit`, on the track under
    // the head, uses up one read of a worn spot there.
    void wear(uint32_t bit);
    // A raw capture that read `cells` bits from `start` on the track under
    // the head uses up one read of a worn spot each time it reached it.
    void wearPassed(uint32_t start, uint64_t cells);
    // The weak spots of the track under the head that read wrong in the
    // stream or capture about to begin.
    void rollWeakZones();
    double noise() const;
    void openWriteStream(int64_t now);
    bool takeWriteByte(uint8_t value, int64_t now);
    void startWriting(int64_t now);
    void finishWrite(int64_t now);
    bool writeProtected() const { return plan_.writeProtect || drive_.disk().writeProtected; }
    void log(int64_t now, const std::string& text) { trace_.line(now, text); }

    Drive drive_;
    const FaultPlan& plan_;
    Rng rng_;
    Trace& trace_;

    Phase phase_ = Phase::Command;
    Phase afterSend_ = Phase::Command;
    uint8_t command_ = 0;
    std::vector<Out> out_;
    size_t next_ = 0;
    int64_t busyUntil_ = 0;
    int64_t readyAt_ = 0;
    // Bytes of out_ before this index are plain (see readCycle); those from
    // watchFrom_ on, watchCount_ of them, are taken late when the byte
    // kFrameBuffer after them is already due.
    size_t plainBefore_ = 0;
    size_t watchFrom_ = 0;
    size_t watchCount_ = 0;
    bool resetHeld_ = false;
    // Refused a byte or fell silent: nothing more until the link is reset.
    bool stuck_ = false;

    uint8_t table_ = 0;
    uint64_t visited_ = 0;
    // The weak spots that read wrong in this stream, and the track they
    // were rolled for.
    std::vector<BadZone> badZones_;
    const formats::Track* badZonesOf_ = nullptr;
    // What the head reads in the frame or capture being built.
    std::vector<BadZone> heardZones_;
    formats::Track heard_;

    // The frame being sent: where its data begins, whether the PC fell
    // behind, and the position of its closing status.
    size_t frameData_ = 0;
    size_t frameClose_ = 0;
    bool overrun_ = false;
    uint8_t closing_ = 34;
    uint8_t overrunClose_ = 133;

    // The raw track write in progress.
    struct Write {
        int instance = 0;
        int64_t start = -1;     // when the first byte was taken
        uint32_t received = 0;  // bytes taken, the end marker not counted
        uint8_t sum = 0;
        bool underrun = false;
        long underrunAt = -1;  // a planned underrun at this byte
        long refuseAt = -1;    // a planned refusal of this byte
        size_t track = 0;      // the recording being written, in the disk's tracks
        bool writing = false;
        uint32_t firstBit = 0;  // the cell under the head when it began
        uint32_t cell = 0;      // where the next byte goes on the track
    } write_;
    int writeCount_ = 0;
    std::vector<uint8_t> lastWrite_;

    std::array<int, 256> commandCount_{};
    int seqCount_ = 0;
    int frameCount_ = 0;
    int rawCount_ = 0;
    long bytesSent_ = 0;
};

}  // namespace sim
