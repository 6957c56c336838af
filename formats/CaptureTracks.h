// What the raw captures of a capture image hold: the sectors that read
// intact in each, where a capture goes once round its track, and the track
// each capture stands for, so that a diskette can be built from the best
// capture of every track. The bytes of a capture are the disk's bytes as the
// bridge's sequencer framed them, from wherever the head happened to be,
// usually for about one and a half revolutions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/Diskette.h"
#include "formats/Encoding.h"
#include "formats/Gcr.h"
#include "formats/SectorOrder.h"

namespace formats {

// The disk bytes of a block: all of it but its end byte, when it has one.
std::span<const uint8_t> captureStream(std::span<const uint8_t> block);

// The whole track a capture was made on (its head position over 2), or -1
// for a capture between two tracks (an odd head position) or past track 34.
int captureTrack(const tBlockDesc& desc);

// One sector read intact from a capture: an address field of either code
// (D5 AA 96 or D5 AA B5, Encoding.h) whose checksum is right, with a sector
// number the code has, and its data field (D5 AA AD within the usual search
// window, before any other address field of that code) whose disk bytes are
// all of the code and whose checksum is right. Whether the address field
// names the right track is left to the caller. The read is kept as its
// place in the stream, not as the 256 bytes it decodes to: a full capture
// image holds a hundred thousand reads.
struct SectorRead {
    uint32_t begin;  // index of the address prologue's D5 in the stream
    uint32_t end;    // one past the data field's checksum byte
    uint8_t volume;
    uint8_t track;
    uint8_t sector;  // physical
    Encoding encoding = Encoding::SixAndTwo;
};

// Every intact read in a stream, in stream order.
std::vector<SectorRead> findSectorReads(std::span<const uint8_t> stream);

// Every address field of either code in a stream whose checksum is right and
// whose sector number the code has, in stream order, with what follows it:
// no data field in the window (Missing), one that does not decode
// (Damaged), or an intact one, as findSectorReads takes it. `read.end` is
// one past the data field's last byte where there is one, else one past
// the address field.
struct FieldSighting {
    enum class Data : uint8_t { Missing, Damaged, Intact };
    SectorRead read;
    Data data;
};
std::vector<FieldSighting> findAddressFields(std::span<const uint8_t> stream);

// The disk bytes of a read's data field, in the stream it was found in:
// its code's fieldBytes of them.
std::span<const uint8_t> dataField(std::span<const uint8_t> stream, const SectorRead& read);
// The sector's content: its data field decoded.
std::array<uint8_t, kSectorBytes> sectorData(std::span<const uint8_t> stream,
                                             const SectorRead& read);

// The code a capture's track is written in: the one with the more intact
// reads of `track`, or 6-and-2 when there are as many of each.
Encoding readsEncoding(std::span<const SectorRead> reads, int track);

// Where a capture goes once round its track: bytes [start, start + length)
// of the stream, found by where the stream begins to repeat itself.
struct Revolution {
    uint32_t start;
    uint32_t length;
    // Of the bytes that the stream holds twice (one revolution apart), the
    // share that read the same both times: 1 for a clean capture.
    double agreement;
};

// A revolution is looked for in this range of lengths: a revolution at 300
// rpm has about 50,000 bit cells, a disk byte takes 8 to 10 of them, and a
// drive may turn some per cent fast or slow.
inline constexpr uint32_t kMinRevolutionBytes = 4000;
inline constexpr uint32_t kMaxRevolutionBytes = 8000;
// Bytes a stream must hold twice for its repetition to count.
inline constexpr uint32_t kMinRepeatedBytes = 64;
// Below this agreement a repetition is taken for chance.
inline constexpr double kMinRevolutionAgreement = 0.5;
// Bit cells of a revolution at the nominal speed: of two lengths that fit
// about equally well (a track that repeats within itself), the one nearer
// to it is taken.
inline constexpr uint32_t kNominalRevolutionCells = 50'000;

// The length of one revolution, and a start at which as many different
// sectors of `expectedTrack` as possible lie whole within it (`intact`
// tells how many), when the stream holds more than a revolution. `reads`
// are the stream's findSectorReads.
struct CaptureRevolution {
    Revolution revolution;
    int intact;
};
std::optional<CaptureRevolution> findRevolution(std::span<const uint8_t> stream,
                                                std::span<const SectorRead> reads,
                                                int expectedTrack);

// How one capture serves as its track: the sectors it read and its
// revolution, when it has one.
struct CaptureUse {
    size_t block;                     // index into the blocks it was worked out from
    int track;                        // captureTrack of its descriptor
    std::span<const uint8_t> stream;  // captureStream of the block's bytes
    std::vector<SectorRead> reads;    // in `stream`
    std::optional<CaptureRevolution> revolution;
    // blockEnd of the block's bytes, taken with the stream that it ends.
    BlockEnd end = BlockEnd::Normal;
};

// What analyseCaptures works out: a sector image and the report need only
// the reads, a track image the revolutions too.
enum class CaptureAnalysis { Reads, ReadsAndRevolutions };

// findSectorReads for each block, and findRevolution for each made on a
// whole track unless only the reads are asked for. The uses view the
// blocks' bytes.
std::vector<CaptureUse> analyseCaptures(
    std::span<const CaptureBlock> blocks,
    CaptureAnalysis analysis = CaptureAnalysis::ReadsAndRevolutions);

// The capture each whole track is best rebuilt from: the one whose
// revolution holds the most sectors read as the track's vote decided them
// (confirmedSectors), then the most intact sectors; of those, the one made nearest
// the track's centre (the smallest head offset); then the one whose
// revolution repeated most faithfully; then the first in the file. Null for
// a track no capture goes once round.
std::array<const CaptureUse*, Diskette::kTracks> bestCaptures(std::span<const CaptureUse> uses,
                                                              std::span<const CaptureBlock> blocks);

// The bit stream of a capture's revolution, the self-sync cells that the
// sequencer dropped put back.
TrackBits revolutionBits(std::span<const uint8_t> stream, const Revolution& revolution);

// A diskette whose whole track t is the revolution of best[t], placed on the
// track's centre; tracks with no capture are left unrecorded.
Diskette disketteFromCaptures(const std::array<const CaptureUse*, Diskette::kTracks>& best,
                              std::span<const CaptureBlock> blocks);

// The same from blocks alone, as a loader wants it.
Diskette disketteFromCaptures(std::span<const CaptureBlock> blocks);

}  // namespace formats
