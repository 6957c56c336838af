#include "sim/Bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/Gcr.h"
#include "lib/epp/Commands.h"
#include "lib/pc/Console.h"

namespace sim {

namespace {

constexpr int64_t kMicrosecond = 1'000;
constexpr int64_t kMillisecond = 1'000'000;
// How long the firmware takes to start afresh after INIT is released, and to
// carry out a command that moves nothing.
constexpr int64_t kRestartNs = 1 * kMillisecond;
constexpr int64_t kCommandNs = 1 * kMillisecond;
// The gap between request and the first bit the bridge looks at.
constexpr int64_t kRequestNs = 20 * kMicrosecond;
// Reply bytes follow one another at this pace.
constexpr int64_t kReplyByteNs = 50 * kMicrosecond;

// Address and data fields of the 16-sector format.
constexpr uint8_t kMark1 = 0xD5, kMark2 = 0xAA, kAddressMark = 0x96, kDataMark = 0xAD;
constexpr uint8_t kEpilogue1 = 0xDE, kEpilogue2 = 0xAA;
// The first byte of a frame that found no sector, and the third of one whose
// address field is bad or has no data field after it.
constexpr uint8_t kNoSector = 255;
constexpr uint8_t kBadAddress = 255;
// How far after an address field the bridge looks for its data field.
constexpr int kDataMarkWindow = 40;

constexpr uint8_t kRawEnd = 0x27;
constexpr uint8_t kRawOverrun = 0x4D;
constexpr uint8_t kWriteEnd = 0x22;
constexpr uint8_t kWriteStatus = 0xB0;
constexpr uint8_t kWriteProtectedBit = 0x01;
constexpr uint8_t kUnderrunBit = 0x02;
// Where a planned underrun lets the stream run dry.
constexpr long kPlannedUnderrunByte = 3000;
// Bit cells of a revolution at the right speed.
constexpr double kBitsPerRevolution = 50'000;
// How far, in quarter tracks, the head may be off a recording's centre
// before it hears more noise.
constexpr double kCleanQuarters = 0.05;

}  // namespace

double offCentreFlipChance(double quarters) {
    // Off the centre of a recording the signal weakens quickly: harmless
    // within a twentieth of a quarter track, then errors grow tenfold every
    // 0.07 of a quarter. A sector frame is about 2,900 bits, so it reads
    // intact three times in four an eighth of a quarter off the centre,
    // almost never a fifth of a quarter off, and a quarter off (the smallest
    // nudge) the track is lost: the nudges are the way to a recording that
    // lies off the centre.
    if (quarters <= kCleanQuarters) return 0;
    return std::min(HeadReader::kLostFlipChance,
                    1e-5 * std::exp(33.0 * (quarters - kCleanQuarters)));
}

namespace {

// Copies cells [from, to) of `source` into `target`, a stream of the same
// length: whole bytes where they lie within, so that a frame on a track with
// a spot that reads the other way costs little more than on a clean one.
void copyCells(formats::TrackBits& target, const formats::TrackBits& source, uint32_t from,
               uint32_t to) {
    for (; from < to && (from & 7) != 0; ++from) target.set(from, source.get(from));
    for (; to - from >= 8; from += 8) target.put(from, source.bytes()[from >> 3]);
    for (; from < to; ++from) target.set(from, source.get(from));
}

const char* commandName(uint8_t code) {
    static constexpr const char* kNames[] = {
        "?",          "fdInit",         "fdStart",     "fdStop",      "MoveHeadInc", "MoveHeadDec",
        "MoveHeadTo", "MoveHeadToZero", "LinkTest250", "LinkTest500", "Version",     "SpeedTest",
        "ClockTest",  "SetSeqTable",    "GetEncTrack", "GetRawTrack", "DuplexTest",  "PutRawTrack",
    };
    return code < std::size(kNames) ? kNames[code] : "unknown";
}

}  // namespace

Bridge::Bridge(formats::Diskette& disk, const FaultPlan& plan, uint64_t seed, Trace& trace)
    : drive_(disk, plan.speed), plan_(plan), rng_(seed), trace_(trace) {
    refreshReady();
}

void Bridge::refreshReady() {
    if (plan_.absent || resetHeld_ || stuck_) {
        readyAt_ = kNever;
    } else if (phase_ == Phase::Send) {
        readyAt_ = next_ < out_.size() ? std::max(busyUntil_, out_[next_].at) : kNever;
    } else if (phase_ == Phase::WriteStream && write_.start >= 0 &&
               write_.received >= kWriteBuffer) {
        // The write buffer is full: the next byte is taken when the disk has
        // made room for it.
        readyAt_ = std::max(busyUntil_, write_.start + (write_.received - kWriteBuffer) * kByteNs);
    } else {
        readyAt_ = busyUntil_;
    }
}

bool Bridge::writeCycle(uint8_t value, int64_t now) {
    if (!ready(now)) return false;
    const bool taken = takeCycle(value, now);
    refreshReady();
    return taken;
}

bool Bridge::takeCycle(uint8_t value, int64_t now) {
    switch (phase_) {
        case Phase::Send:
            // The bridge is talking; a byte from the PC finds no one to take it.
            return false;
        case Phase::Command:
            return take(value, now);
        case Phase::Argument:
            execute(value, now);
            return true;
        case Phase::FrameRequest:
            if (value == epp::kFrameRequest) {
                buildFrame(now);
            } else if (value == epp::kStreamEnd) {
                log(now, "sector-frame stream closed");
                phase_ = Phase::Command;
            } else {
                // Anything else ends the stream and is the next command.
                log(now, "sector-frame stream ended by a command byte");
                phase_ = Phase::Command;
                return take(value, now);
            }
            return true;
        case Phase::WriteStream:
            return takeWriteByte(value, now);
    }
    return false;
}

bool Bridge::take(uint8_t code, int64_t now) {
    const int instance = ++commandCount_[code];
    if (const CommandRefusal* refusal = findRefusal(plan_.refusals, code, instance)) {
        stuck_ = true;
        if (!refusal->atArgument) {
            log(now, "refuses command " + std::to_string(code) + " (" + commandName(code) + ")");
            return false;
        }
        log(now, "takes command " + std::to_string(code) + " (" + commandName(code) +
                     "), refuses its argument");
    }
    command_ = code;
    phase_ = Phase::Argument;
    return true;
}

void Bridge::execute(uint8_t arg, int64_t now) {
    phase_ = Phase::Command;
    if (trace_.enabled())
        log(now, "command " + std::to_string(command_) + " (" + commandName(command_) + ") " +
                     std::to_string(arg));
    int64_t busy = kCommandNs;
    switch (command_) {
        case epp::cmd_fdStart:
            drive_.motorOn = true;
            break;
        case epp::cmd_fdStop:
            drive_.motorOn = false;
            break;
        case epp::cmd_MoveHeadInc:
        case epp::cmd_MoveHeadDec:
            // A pulse of 25 is as long as a whole step and takes the head a
            // half track (two quarters); a shorter one takes it that much
            // less, so 3, 6 and 9 move it about a quarter, a half and three
            // quarters of a quarter track.
            busy = drive_.nudge((command_ == epp::cmd_MoveHeadInc ? 1 : -1) * arg * 2 / 25.0);
            break;
        case epp::cmd_MoveHeadTo:
            busy = std::max(kCommandNs, drive_.moveTo(arg));
            if (arg % 2 == 0 && arg / 2 < formats::Diskette::kTracks)
                visited_ |= uint64_t{1} << (arg / 2);
            break;
        case epp::cmd_MoveHeadToZero:
            busy = drive_.recalibrate();
            break;
        case epp::cmd_Version: {
            const std::string text = pc::utf8ToCp866(kVersionText);
            std::vector<Out> reply;
            int64_t at = now + kCommandNs;
            for (char c : text) reply.push_back({static_cast<uint8_t>(c), at += kReplyByteNs});
            reply.push_back({epp::kVersionEnd, at + kReplyByteNs});
            send(std::move(reply), Phase::Command);
            return;
        }
        case epp::cmd_SetSeqTable: {
            if (arg < 4) table_ = arg;
            const int instance = ++seqCount_;
            int reply = 82;
            if (const NumberedReply* r = findInstance(plan_.seqReplies, instance)) reply = r->value;
            if (reply < 0) {
                // Taken, and never answered: the firmware is stuck and stays
                // busy, so the PC's wait for the reply ends by its time-out.
                stuck_ = true;
                log(now, "sequencer table set, then silent until the link is reset");
                break;
            }
            send({{static_cast<uint8_t>(reply), now + kCommandNs}}, Phase::Command);
            return;
        }
        case epp::cmd_GetEncTrack:
            openFrameStream(now);
            return;
        case epp::cmd_GetRawTrack:
            buildRawTrack(now);
            return;
        case epp::cmd_PutRawTrack:
            openWriteStream(now);
            return;
        default:
            // The test commands and codes it does not know: taken, nothing done.
            break;
    }
    busyUntil_ = now + busy;
}

void Bridge::send(std::vector<Out> bytes, Phase after) {
    out_ = std::move(bytes);
    next_ = 0;
    phase_ = Phase::Send;
    afterSend_ = after;
    findPlainBytes();
    // After N bytes the bridge falls silent once a byte has gone (below);
    // with N = 0 no byte ever goes, so it falls silent whenever it would
    // start to send, after every link reset again.
    if (plan_.hangAfterBytes == 0 && bytesSent_ == 0) {
        stuck_ = true;
        log(out_.empty() ? 0 : out_.front().at, "falls silent after 0 bytes");
    }
}

void Bridge::findPlainBytes() {
    // The last byte ends the send; a frame's closing status is chosen as it
    // goes; after the byte that makes hangAfterBytes the bridge falls silent.
    plainBefore_ = out_.empty() ? 0 : out_.size() - 1;
    if (frameClose_ != 0) plainBefore_ = std::min(plainBefore_, frameClose_);
    if (plan_.hangAfterBytes > bytesSent_)
        plainBefore_ = std::min(plainBefore_,
                                next_ + static_cast<size_t>(plan_.hangAfterBytes - bytesSent_ - 1));
    // The data of a frame, or the whole raw stream: the PC is behind when the
    // byte kFrameBuffer further on is already due.
    watchFrom_ = frameData_;
    watchCount_ = 0;
    const size_t watchEnd =
        std::min(frameClose_, out_.size() > kFrameBuffer ? out_.size() - kFrameBuffer : 0);
    if (frameClose_ != 0 && watchEnd > frameData_) watchCount_ = watchEnd - frameData_;
}

void Bridge::noteOverrun(int64_t now) {
    if (overrun_) return;
    overrun_ = true;
    log(now, "overrun: the PC fell behind the disk");
}

uint8_t Bridge::readSpecial(int64_t now) {
    const size_t i = next_;
    if (frameClose_ != 0 && i >= frameData_ && i < frameClose_ && i + kFrameBuffer < out_.size() &&
        now > out_[i + kFrameBuffer].at)
        noteOverrun(now);
    uint8_t value = out_[i].value;
    if (frameClose_ != 0 && i == frameClose_) value = overrun_ ? overrunClose_ : closing_;
    ++bytesSent_;
    if (++next_ == out_.size()) {
        phase_ = afterSend_;
        out_.clear();
        next_ = 0;
        frameClose_ = 0;
    }
    if (plan_.hangAfterBytes >= 0 && bytesSent_ == plan_.hangAfterBytes) {
        stuck_ = true;
        log(now, "falls silent after " + std::to_string(bytesSent_) + " bytes");
    }
    findPlainBytes();
    refreshReady();
    return value;
}

void Bridge::control(uint8_t value, int64_t now) {
    const bool held = !(value & epp::bCt_Init);
    if (held && !resetHeld_) {
        resetHeld_ = true;
        phase_ = Phase::Command;
        out_.clear();
        next_ = 0;
        frameClose_ = 0;
        stuck_ = false;
        write_.writing = false;
        log(now, "INIT asserted: link reset");
    } else if (!held && resetHeld_) {
        resetHeld_ = false;
        busyUntil_ = now + kRestartNs;
        log(now, "INIT released");
    }
    refreshReady();
}

double Bridge::noise() const {
    const formats::Track* track = drive_.track();
    if (!track) return 0;
    double p = offCentreFlipChance(drive_.distanceFromCentre());
    if (track->onlyTable >= 0 && track->onlyTable != table_) p += 2e-3;
    // A head that has lost the recording hears each cell either way with
    // equal chance; more than one half would be a head that hears it
    // inverted.
    return std::min(p, HeadReader::kLostFlipChance);
}

HeadReader Bridge::reader(int64_t now) {
    const formats::Track* track = drive_.motorOn ? drive_.track() : nullptr;
    const uint32_t bits = track ? track->bits.size() : HeadReader::kBlankBits;
    // What reads wrong this time: the weak spots as rolled for the stream,
    // while the head is still on the track they were rolled for, and the
    // worn spots that are used up.
    heardZones_.clear();
    if (track && track == badZonesOf_) heardZones_ = badZones_;
    if (track)
        for (const auto& zone : track->worn)
            if (zone.readsLeft <= 0) heardZones_.push_back({zone.begin, zone.end});
    return HeadReader(track ? heardReading(*track) : nullptr, drive_.pointAt(now, bits),
                      track ? noise() : 0, heardZones_, rng_);
}

const formats::Track* Bridge::heardReading(const formats::Track& track) {
    bool other = false;
    for (const auto& reading : track.alternatives) {
        // A stream rewritten since the spot was marked no longer has it.
        if (reading.bits.size() != track.bits.size() || !rng_.chance(reading.chance)) continue;
        if (!other) heard_.bits = track.bits;
        other = true;
        if (reading.begin <= reading.end) {
            copyCells(heard_.bits, reading.bits, reading.begin, reading.end);
        } else {
            copyCells(heard_.bits, reading.bits, reading.begin, track.bits.size());
            copyCells(heard_.bits, reading.bits, 0, reading.end);
        }
    }
    return other ? &heard_ : &track;
}

void Bridge::wear(uint32_t bit) {
    if (!drive_.motorOn) return;
    // The diskette is the bridge's to change: the zone wears on it.
    auto* track = const_cast<formats::Track*>(drive_.track());
    if (!track) return;
    for (auto& zone : track->worn)
        if (zone.readsLeft > 0 && inZone(bit, zone.begin, zone.end)) --zone.readsLeft;
}

void Bridge::wearPassed(uint32_t start, uint64_t cells) {
    if (!drive_.motorOn) return;
    auto* track = const_cast<formats::Track*>(drive_.track());
    if (!track) return;
    const uint32_t n = track->bits.size();
    for (auto& zone : track->worn) {
        // How often the head came to the zone's first cell.
        const uint64_t to = (zone.begin + n - start % n) % n;
        const uint64_t times = to < cells ? 1 + (cells - 1 - to) / n : 0;
        zone.readsLeft -= static_cast<int>(std::min<uint64_t>(times, std::max(zone.readsLeft, 0)));
    }
}

void Bridge::rollWeakZones() {
    badZones_.clear();
    badZonesOf_ = drive_.motorOn ? drive_.track() : nullptr;
    if (badZonesOf_)
        for (const auto& zone : badZonesOf_->weak)
            if (!rng_.chance(zone.goodChance)) badZones_.push_back({zone.begin, zone.end});
}

void Bridge::openFrameStream(int64_t now) {
    // A weak spot reads right or wrong for the whole stream.
    rollWeakZones();
    phase_ = Phase::FrameRequest;
    busyUntil_ = now + kCommandNs;
}

void Bridge::buildFrame(int64_t now) {
    HeadReader head = reader(now + kRequestNs);
    const uint32_t bits = head.bitsPerRevolution();
    const uint64_t limit = bits + bits / 8;
    CellTimes times = drive_.cellTimes(head.point(), bits);
    auto when = [&] { return times.at(head.bitsRead()); };
    std::vector<Out> frame;
    frame.reserve(3 + formats::kDataFieldBytes + 3);

    uint8_t a = 0, b = 0, c = 0;
    uint8_t field[10];
    for (;;) {
        while (!(a == kMark1 && b == kMark2 && c == kAddressMark)) {
            if (head.bitsRead() > limit) {
                send({{kNoSector, when()}}, Phase::FrameRequest);
                if (trace_.enabled()) log(now, "frame: no sector found");
                return;
            }
            a = b;
            b = c;
            c = head.byte();
        }
        for (int n = 0; n < 4; ++n) field[n] = head.byte();
        // A frame that begins with 255 tells the PC that no sector was found
        // and ends there: a field that names track 255 cannot be reported
        // without the rest of its frame putting the stream out of step, so
        // the firmware passes over it as over a field it did not find.
        if (formats::decodeFourAndFour(field[2], field[3]) != kNoSector) break;
        a = b = c = 0;
    }
    for (int n = 4; n < 10; ++n) field[n] = head.byte();
    const uint8_t volume = formats::decodeFourAndFour(field[0], field[1]);
    const uint8_t track = formats::decodeFourAndFour(field[2], field[3]);
    const uint8_t sector = formats::decodeFourAndFour(field[4], field[5]);
    const uint8_t check = formats::decodeFourAndFour(field[6], field[7]);
    const bool addressOk =
        (volume ^ track ^ sector) == check && field[8] == kEpilogue1 && field[9] == kEpilogue2;
    frame.push_back({track, when()});
    frame.push_back({sector, when()});
    if (!addressOk) {
        frame.push_back({kBadAddress, when()});
        if (trace_.enabled())
            log(now, "frame: bad address field (track " + std::to_string(track) +
                         ", physical sector " + std::to_string(sector) + ")");
        send(std::move(frame), Phase::FrameRequest);
        return;
    }
    a = b = c = 0;
    for (int n = 0; n < kDataMarkWindow && !(a == kMark1 && b == kMark2 && c == kDataMark); ++n) {
        a = b;
        b = c;
        c = head.byte();
    }
    if (!(a == kMark1 && b == kMark2 && c == kDataMark)) {
        frame.push_back({kBadAddress, when()});
        if (trace_.enabled())
            log(now, "frame: track " + std::to_string(track) + ", physical sector " +
                         std::to_string(sector) + ", no data field");
        send(std::move(frame), Phase::FrameRequest);
        return;
    }
    frame.push_back({0, when()});
    // The data field passes the head: a worn spot here is one read nearer
    // to its end.
    wear(head.point().cell);
    frameData_ = frame.size();
    // The field's disk bytes, its checksum and its epilogue.
    constexpr size_t kFieldBytes = formats::kDataFieldBytes + 2;
    std::array<uint8_t, kFieldBytes> values;
    std::array<uint64_t, kFieldBytes> ends;
    head.bytes(values.data(), ends.data(), kFieldBytes);
    for (size_t n = 0; n < kFieldBytes; ++n) frame.push_back({values[n], times.at(ends[n])});
    frameClose_ = frame.size();
    frame.push_back({0, when() + kRequestNs});

    overrun_ = false;
    overrunClose_ = 133;
    closing_ = 34;
    const int instance = ++frameCount_;
    if (const NumberedReply* f = findInstance(plan_.frameStatuses, instance))
        closing_ = static_cast<uint8_t>(f->value);
    if (trace_.enabled())
        log(now, "frame " + std::to_string(instance) + ": track " + std::to_string(track) +
                     ", physical sector " + std::to_string(sector) + ", data field, closing " +
                     std::to_string(closing_));
    send(std::move(frame), Phase::FrameRequest);
}

void Bridge::buildRawTrack(int64_t now) {
    const int instance = ++rawCount_;
    // A weak spot reads right or wrong for the whole capture, as for a
    // sector-frame stream.
    rollWeakZones();

    // The bytes as the sequencer frames them from wherever the head is. On
    // a track with nothing recorded they are the noise the amplifier makes
    // up, framed all the same, so every byte has its top bit set and the
    // end byte still ends the stream.
    HeadReader head = reader(now + kCommandNs);
    const DiskPoint start = head.point();
    const uint32_t bits = head.bitsPerRevolution();
    CellTimes times = drive_.cellTimes(start, bits);
    long length = -1;
    if (const NumberedReply* r = findInstance(plan_.rawLengths, instance)) length = r->value;
    std::vector<Out> stream;
    // A planned length of bytes, or about one and a half revolutions, so
    // every field is seen whole at least once whatever the starting point.
    const auto count = length >= 0 ? static_cast<size_t>(length) : SIZE_MAX;
    const uint64_t before = length >= 0 ? UINT64_MAX : bits + bits / 2;
    stream.reserve(length >= 0 ? count + 1 : bits / 8 * 3 / 2 + 16);
    // Taken a piece at a time, so that the clean stretches are framed in
    // one go.
    std::array<uint8_t, 512> values;
    std::array<uint64_t, 512> ends;
    while (stream.size() < count && head.bitsRead() < before) {
        const size_t n = head.bytes(values.data(), ends.data(),
                                    std::min(values.size(), count - stream.size()), before);
        for (size_t k = 0; k < n; ++k) stream.push_back({values[k], times.at(ends[k])});
    }
    // Every time the capture passed a worn spot it used up one read of it.
    wearPassed(start.cell, head.bitsRead());
    closing_ = kRawEnd;
    if (const NumberedReply* r = findInstance(plan_.rawEnds, instance))
        closing_ = static_cast<uint8_t>(r->value);
    // The end byte becomes the overrun byte when the PC fell behind.
    frameData_ = 0;
    frameClose_ = stream.size();
    overrun_ = false;
    overrunClose_ = kRawOverrun;
    stream.push_back({closing_, times.at(head.bitsRead()) + kRequestNs});
    if (trace_.enabled()) {
        char text[64];
        std::snprintf(text, sizeof text, "raw track %d: %zu bytes, end byte 0x%02X", instance,
                      stream.size() - 1, closing_);
        log(now, text);
    }
    send(std::move(stream), Phase::Command);
}

void Bridge::openWriteStream(int64_t now) {
    write_ = Write{};
    write_.instance = ++writeCount_;
    if (hasInstance(plan_.underruns, write_.instance)) write_.underrunAt = kPlannedUnderrunByte;
    if (const NumberedReply* r = findInstance(plan_.refusedBytes, write_.instance))
        write_.refuseAt = r->value;
    lastWrite_.clear();
    phase_ = Phase::WriteStream;
    busyUntil_ = now + kCommandNs;
}

void Bridge::startWriting(int64_t now) {
    // The head writes from wherever it is on the revolution, at 4 us a bit
    // cell by the bridge's own clock: a drive that turns fast gets fewer
    // cells round the track. The new recording starts as a copy of the old,
    // so a write cut short leaves the rest of the track as it was.
    const auto bits = static_cast<uint32_t>(std::lround(kBitsPerRevolution / drive_.speed()));
    const int quarter = static_cast<int>(std::lround(drive_.position()));
    formats::Track fresh;
    const formats::Track* old = drive_.track();
    fresh.bits = old ? old->bits.resampled(bits) : formats::TrackBits(bits);
    write_.track = drive_.disk().placeAt(quarter, std::move(fresh));
    write_.firstBit = drive_.pointAt(now, bits).cell;
    write_.cell = write_.firstBit;
    write_.writing = true;
}

bool Bridge::takeWriteByte(uint8_t value, int64_t now) {
    if (static_cast<long>(write_.received) == write_.refuseAt) {
        stuck_ = true;
        log(now, "write " + std::to_string(write_.instance) + ": does not take byte " +
                     std::to_string(write_.received));
        return false;
    }
    lastWrite_.push_back(value);
    write_.sum = static_cast<uint8_t>(write_.sum + value);  // the byte sum wraps modulo 256
    if (value == kWriteEnd) {
        finishWrite(now);
        return true;
    }
    if (write_.start < 0) {
        write_.start = now;
        if (!writeProtected()) startWriting(now);
    } else if (!write_.underrun &&
               (now > write_.start + static_cast<int64_t>(write_.received) * kByteNs ||
                static_cast<long>(write_.received) == write_.underrunAt)) {
        // The byte was due on the disk before it came: the stream ran dry.
        write_.underrun = true;
        log(now, "write " + std::to_string(write_.instance) + ": underrun at byte " +
                     std::to_string(write_.received));
    }
    if (write_.writing && !write_.underrun) {
        // Byte after byte round the revolution, without a division per byte.
        formats::TrackBits& bits = drive_.disk().tracks[write_.track].bits;
        bits.putWithin(write_.cell, value);
        write_.cell += 8;
        if (write_.cell >= bits.size()) write_.cell -= bits.size();
    }
    ++write_.received;
    return true;
}

void Bridge::finishWrite(int64_t now) {
    // A write that went round the whole revolution ended where its last
    // bytes met its first: the recording's seam, where savers start it.
    if (write_.writing && !write_.underrun) {
        formats::Track& track = drive_.disk().tracks[write_.track];
        const uint64_t cells = uint64_t{8} * write_.received;
        if (cells >= track.bits.size())
            track.writeEnd = static_cast<uint32_t>((write_.firstBit + cells) % track.bits.size());
    }
    write_.writing = false;
    // The transfer lasts until the last byte is on the disk.
    const int64_t start = write_.start < 0 ? now : write_.start;
    const int64_t end = std::max(now, start + static_cast<int64_t>(write_.received) * kByteNs);
    int time = static_cast<int>(std::min<int64_t>(255, (end - start) / kMillisecond));
    uint8_t sum = write_.sum;
    int status = kWriteStatus | (writeProtected() ? kWriteProtectedBit : 0) |
                 (write_.underrun ? kUnderrunBit : 0);
    if (hasInstance(plan_.wrongSums, write_.instance)) ++sum;
    if (const NumberedReply* r = findInstance(plan_.shortTimes, write_.instance)) time = r->value;
    if (const NumberedReply* r = findInstance(plan_.writeStatuses, write_.instance))
        status = r->value;
    if (trace_.enabled()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "write %d: %zu bytes, sum %u, time %d ms, status 0x%02X, reply sum %u",
                      write_.instance, lastWrite_.size(), write_.sum, time, status, sum);
        log(now, text);
    }
    const int64_t at = end + kReplyByteNs;
    send({{static_cast<uint8_t>(time), at},
          {sum, at + kReplyByteNs},
          {static_cast<uint8_t>(status), at + 2 * kReplyByteNs}},
         Phase::Command);
}

}  // namespace sim
