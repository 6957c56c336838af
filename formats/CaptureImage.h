// The capture image that trackraw keeps its raw track captures in (an
// extended nibble image, not the .nib format of NibImage.h): a 32-byte
// signature field, a table of 5250 block descriptors of 8 bytes, then the
// blocks, each the bytes of one capture as the bridge sent them. All numbers
// are little-endian.
//
//   offset 0      signature field: length 17, "QOR 140 Signature", 14 bytes 0
//   offset 32     descriptor n (1 to 5250) at 32 + (n - 1) * 8:
//                   Track  8-bit   head position in half tracks (2 x track)
//                   Attr   8-bit   bits 0-3 sequencer table, bits 4-7 the
//                                  head offset index -4..4 in two's complement
//                   Size   16-bit  bytes in the block, 1 to 10000; 0 = free
//                   Offs   32-bit  signed file offset of the block
//   offset 42032  the blocks, in descriptor order
//
// A file written by trackraw uses descriptors 1 to n without a gap and keeps
// every later one zero. Bytes between blocks can exist and belong to no
// descriptor. This module only encodes and decodes; it touches no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

inline constexpr size_t kCaptureSignatureBytes = 32;
inline constexpr std::string_view kCaptureSignatureText = "QOR 140 Signature";
inline constexpr size_t kCaptureDescriptors = 5250;
inline constexpr size_t kCaptureDescriptorBytes = 8;
inline constexpr uint64_t kCaptureTableOffset = kCaptureSignatureBytes;
inline constexpr size_t kCaptureTableBytes = kCaptureDescriptors * kCaptureDescriptorBytes;
inline constexpr uint64_t kCaptureBlocksOffset = kCaptureTableOffset + kCaptureTableBytes;
// The largest capture a block holds.
inline constexpr uint16_t kCaptureMaxBlockBytes = 10000;
// The highest head position of a capture: track 34, in half tracks.
inline constexpr uint8_t kCaptureMaxHeadPosition = 68;

using CaptureSignature = std::array<uint8_t, kCaptureSignatureBytes>;
using CaptureDescriptorBytes = std::array<uint8_t, kCaptureDescriptorBytes>;
using CaptureTableBytes = std::array<uint8_t, kCaptureTableBytes>;

// The signature field as trackraw writes it.
CaptureSignature captureSignature();
// Whether a signature field read from a file is ours: the length byte is 17
// and the 17 text bytes match exactly (case included). Bytes 18 to 31 are
// not looked at.
bool captureSignatureMatches(std::span<const uint8_t, kCaptureSignatureBytes> field);

// One block descriptor.
struct tBlockDesc {
    uint8_t Track = 0;
    uint8_t Attr = 0;
    uint16_t Size = 0;
    int32_t Offs = 0;

    bool used() const { return Size != 0; }
    bool operator==(const tBlockDesc&) const = default;
};

CaptureDescriptorBytes encodeDescriptor(const tBlockDesc& desc);
tBlockDesc decodeDescriptor(std::span<const uint8_t, kCaptureDescriptorBytes> bytes);

// File offset of descriptor n, counted from 1.
constexpr uint64_t descriptorOffset(size_t n) {
    return kCaptureTableOffset + (n - 1) * kCaptureDescriptorBytes;
}

// The Attr byte of a capture made with sequencer table `seqTable` (0 to 15)
// and head offset index `nOffs` (-4 to 4).
constexpr uint8_t blockAttr(uint8_t seqTable, int8_t nOffs) {
    return static_cast<uint8_t>(((static_cast<uint8_t>(nOffs) & 0x0F) << 4) | (seqTable & 0x0F));
}
constexpr uint8_t attrSeqTable(uint8_t attr) {
    return attr & 0x0F;
}
// The offset index back from its 4-bit two's complement: 0xC..0xF are -4..-1.
constexpr int8_t attrHeadOffset(uint8_t attr) {
    const int nibble = attr >> 4;
    return static_cast<int8_t>(nibble >= 8 ? nibble - 16 : nibble);
}

// The descriptor table, descriptors numbered 1 to 5250.
class tHeader {
public:
    static tHeader decode(std::span<const uint8_t, kCaptureTableBytes> bytes);
    CaptureTableBytes encode() const;

    tBlockDesc& desc(size_t n) { return descs_[n - 1]; }
    const tBlockDesc& desc(size_t n) const { return descs_[n - 1]; }
    // The first descriptor whose Size is 0, or 0 when every one is in use.
    size_t firstFree() const;
    // Descriptors whose Size is not 0, wherever they stand.
    size_t usedCount() const;

private:
    std::array<tBlockDesc, kCaptureDescriptors> descs_{};
};

// How full the table is, as trackraw's track line shows it: used / 5249 x
// 100, rounded to a whole number. The divisor is one less than the table
// holds, so the last two descriptors both show 100.
long fillPercent(size_t used);

// What the last byte of a block says about the stream it came from.
enum class BlockEnd {
    Normal,         // 0x27: the stream ended as it should
    Overrun,        // 0x4D: the bridge lost data
    ProtocolFault,  // any other byte below 0x80
    Cut,            // bit 7 set: the stream was longer than a block holds
};
BlockEnd blockEnd(std::span<const uint8_t> block);

// One listed block of a whole file, with its bytes in the caller's buffer.
struct CaptureBlock {
    size_t number;  // its descriptor
    tBlockDesc desc;
    std::span<const uint8_t> bytes;
};

// Why a used descriptor cannot describe a capture of the file it is in.
enum class DescriptorFault {
    TooLarge,      // Size above 10000
    HeadPosition,  // Track above 68
    InsideHeader,  // the block begins before the end of the table
    PastEnd,       // the block runs past the end of the file
    Overlaps,      // the block shares bytes with the block of an earlier descriptor
    // The block holds nothing but zero bytes, which no capture of two bytes
    // or more can be (all but its end byte have bit 7 set): it lay past the
    // end of a file cut short, and a later run that wrote after it left
    // the gap as zeros.
    Zeros,
};

struct SkippedDescriptor {
    size_t number;
    tBlockDesc desc;
    DescriptorFault fault;
    size_t other = 0;  // Overlaps: the earlier descriptor
};

// Bytes [begin, end) of the file after the table that no usable descriptor
// lists. Most are what a run that ended before it wrote its table back left
// behind; some lie where a skipped descriptor (one whose block runs past the
// end of the file, begins inside the header or is too large) says its block
// is, and are named with it.
struct UnlistedBytes {
    uint64_t begin;
    uint64_t end;
    size_t skipped = 0;  // the skipped descriptor whose block claims them, or 0
};

// What a table says about the file of `fileSize` bytes it heads.
struct CaptureTableCheck {
    // The used descriptors whose blocks can be read, in descriptor order.
    std::vector<size_t> usable;
    // Used descriptors that cannot be right, in descriptor order. Of two
    // blocks that overlap, the later descriptor is the one skipped: the
    // earlier one had the bytes first.
    std::vector<SkippedDescriptor> skipped;
    // Used descriptors that follow a free one. trackraw never leaves such a
    // gap, but the block itself may be sound, so it is still read.
    std::vector<size_t> afterFree;
    // In file order. A block whose descriptor lies within the file counts
    // as listed even when the descriptor is skipped for its head position
    // or an overlap. Bytes that several skipped descriptors claim are named
    // with the first of them.
    std::vector<UnlistedBytes> unlisted;
};
CaptureTableCheck checkCaptureTable(const tHeader& table, uint64_t fileSize);

// Reads `into.size()` bytes of the file from `offset` on; false when they
// cannot all be read.
using CaptureFileReader = std::function<bool(uint64_t offset, std::span<uint8_t> into)>;

enum class CaptureFileStatus {
    Ok,
    NotCaptureImage,  // the file does not begin with the signature field
    EndsBeforeTable,  // the signature is ours but the file ends before its table does
    ReadFailed,       // the reader said no
};

// A capture image with the blocks of its usable descriptors read in. The
// blocks are views into `storage`, so a CaptureFile is moved, never copied.
struct CaptureFile {
    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    CaptureFile(CaptureFile&&) = default;
    CaptureFile& operator=(CaptureFile&&) = default;

    uint64_t fileSize = 0;
    CaptureSignature signature{};
    tHeader table;
    CaptureTableCheck check;
    std::vector<uint8_t> storage;
    std::vector<CaptureBlock> blocks;  // in descriptor order
};

// Reads a capture image of `fileSize` bytes through `read`: the signature
// field, the table, then each usable block, so that only the listed bytes
// are ever held. A file too short even for its signature field is judged by
// the bytes it has: a beginning of ours ends before its table, anything else
// (an empty file too) is not a capture image.
CaptureFileStatus readCaptureFile(uint64_t fileSize, const CaptureFileReader& read,
                                  CaptureFile& out);
// The same for a file held whole in memory; the blocks are copied out of it.
CaptureFileStatus readCaptureFile(std::span<const uint8_t> file, CaptureFile& out);

}  // namespace formats
