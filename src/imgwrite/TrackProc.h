// The track stream writer: one whole track, formatted and filled in one
// pass. After cmd_PutRawTrack the 6350-byte stream of the track (gaps, sync
// groups, sixteen address and data fields, end marker) is produced byte by
// byte while the bridge puts it on the disk, and the bridge's three replies
// (transfer time, byte sum, status) decide whether the track is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/rwts/Guard.h"
#include "src/imgwrite/Coder.h"

namespace imgwrite {

constexpr uint8_t kVolume = 254;
constexpr uint8_t kEndMarker = 0x22;
constexpr uint16_t kLeadingGap = 123;
constexpr uint16_t kTrailingGap = 2;
// The bytes of a track's stream before its end marker: the leading gap,
// sixteen sector blocks of 389 bytes and the trailing gap. A track image's
// stream is as long, so that the bridge judges it by the same time.
constexpr size_t kSectorBlockBytes = 389;
constexpr size_t kStreamBytes = kLeadingGap + 16 * kSectorBlockBytes + kTrailingGap;
static_assert(kStreamBytes == 6349);
constexpr uint8_t kAddressGap = 11;
constexpr uint8_t kDataGap = 1;
// Five ten-bit self-sync groups after six 1-bits, packed into whole bytes.
constexpr std::array<uint8_t, 7> kSyncBytes = {0xFF, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC};
// Each byte of a track the bridge is given this long to take, in ticks.
constexpr uint8_t kByteTimeOut = 28;
constexpr uint8_t kReplyTimeOut = 6;
// The stream is 6349 bytes of 32 us each on the disk: a bridge that reports
// less has not written them.
constexpr uint8_t kShortestTransfer = 203;
constexpr uint8_t kStatusMask = 0xFC;
constexpr uint8_t kStatusBase = 0xB0;
constexpr uint8_t kStatusWriteProtected = 0x01;
constexpr uint8_t kStatusUnderrun = 0x02;

constexpr int kExitWriteProtected = 213;
constexpr int kExitShortTransfer = 231;

class TrackWriter {
public:
    explicit TrackWriter(rwts::Guard& guard) : guard_(guard) {}

    // Writes track `tr` from its 16 sectors in logical order. True when the
    // bridge confirms the track. Ends the program (pc::Halt) on a
    // write-protected disk, a transfer time below 203 ms or a refused command.
    bool TrackProc(uint8_t tr, const tTr& buf);
    // The same for a stream made beforehand (a track image's track), sent
    // as it is and then the end marker, under the same command, sum and
    // replies.
    bool StreamProc(std::span<const uint8_t, kStreamBytes> stream);

    // What the bridge answered to the last track write, in order, and the
    // byte sum of the stream: for the run record.
    struct Replies {
        int received = 0;
        uint8_t milliseconds = 0;
        uint8_t sum = 0;
        uint8_t status = 0;
        uint8_t expectedSum = 0;
    };
    const Replies& lastReplies() const { return replies_; }

private:
    friend class TrackStream;
    rwts::Guard& guard_;
    Replies replies_;
    // The encoder's work area, reused for every sector.
    CoderOutput coded_;
};

}  // namespace imgwrite
