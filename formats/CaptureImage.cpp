/*
 * Turns a capture image's signature and descriptor table into bytes and back, and reads a whole
 * file of captured blocks while sorting out descriptors that cannot be used. Reading goes from the
 * signature to the table, then through the table check, and only the blocks that pass it are
 * loaded. Descriptors are numbered from 1 throughout, which leaves 0 free to mean "none". A bad
 * descriptor does not fail the file: it is listed with its fault, and the other blocks are still
 * read.
 */
#include "formats/CaptureImage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace formats {

namespace {

// Both end bytes have the top bit clear, which is what sets an end byte apart from the stream's
// data.
constexpr uint8_t kNormalEnd = 0x27;
constexpr uint8_t kOverrunEnd = 0x4D;
// The fill report's divisor.
constexpr double kFillDivisor = kCaptureDescriptors - 1;

}  // namespace

// The text is stored with its length in front, and the rest of the field stays zero.
CaptureSignature captureSignature() {
    CaptureSignature field{};
    field[0] = static_cast<uint8_t>(kCaptureSignatureText.size());
    for (size_t i = 0; i < kCaptureSignatureText.size(); ++i)
        field[1 + i] = static_cast<uint8_t>(kCaptureSignatureText[i]);
    return field;
}

bool captureSignatureMatches(std::span<const uint8_t, kCaptureSignatureBytes> field) {
    const CaptureSignature ours = captureSignature();
    // The length byte and the text; what follows the text is not compared.
    for (size_t i = 0; i <= kCaptureSignatureText.size(); ++i)
        if (field[i] != ours[i]) return false;
    return true;
}

// Size and offset are stored low byte first: an offset of 0x00012345 becomes 45 23 01 00. Going
// through an unsigned value keeps the shifts well defined for a negative offset too.
CaptureDescriptorBytes encodeDescriptor(const tBlockDesc& desc) {
    const auto offs = static_cast<uint32_t>(desc.Offs);
    return {
        desc.Track,
        desc.Attr,
        static_cast<uint8_t>(desc.Size & 0xFF),
        static_cast<uint8_t>(desc.Size >> 8),
        static_cast<uint8_t>(offs & 0xFF),
        static_cast<uint8_t>((offs >> 8) & 0xFF),
        static_cast<uint8_t>((offs >> 16) & 0xFF),
        static_cast<uint8_t>(offs >> 24),
    };
}

// The inverse of encodeDescriptor. The offset's bytes are widened to unsigned before shifting, as
// a top byte of 0x80 or more would not fit a signed int. Such an offset comes out negative, and
// checkCaptureTable turns it down.
tBlockDesc decodeDescriptor(std::span<const uint8_t, kCaptureDescriptorBytes> b) {
    tBlockDesc desc;
    desc.Track = b[0];
    desc.Attr = b[1];
    desc.Size = static_cast<uint16_t>(b[2] | (b[3] << 8));
    const uint32_t offs =
        uint32_t{b[4]} | (uint32_t{b[5]} << 8) | (uint32_t{b[6]} << 16) | (uint32_t{b[7]} << 24);
    desc.Offs = static_cast<int32_t>(offs);
    return desc;
}

// Takes the bytes as they are and judges nothing; checkCaptureTable does that.
tHeader tHeader::decode(std::span<const uint8_t, kCaptureTableBytes> bytes) {
    tHeader table;
    for (size_t i = 0; i < kCaptureDescriptors; ++i)
        table.descs_[i] = decodeDescriptor(
            bytes.subspan(i * kCaptureDescriptorBytes).first<kCaptureDescriptorBytes>());
    return table;
}

CaptureTableBytes tHeader::encode() const {
    CaptureTableBytes bytes{};
    for (size_t i = 0; i < kCaptureDescriptors; ++i) {
        const CaptureDescriptorBytes d = encodeDescriptor(descs_[i]);
        std::copy(d.begin(), d.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * d.size()));
    }
    return bytes;
}

// Returns a descriptor number, not an index: 1 for an empty table, 0 for a full one. A gap left
// between used descriptors is found before the free end of the table.
size_t tHeader::firstFree() const {
    for (size_t i = 0; i < kCaptureDescriptors; ++i)
        if (!descs_[i].used()) return i + 1;
    return 0;
}

// Counts the used descriptors behind a gap as well, so the result can be higher than firstFree() -
// 1.
size_t tHeader::usedCount() const {
    size_t used = 0;
    for (const tBlockDesc& d : descs_) used += d.used();
    return used;
}

// Rounds to the nearest percent: 26 used blocks give 0.495 and so 0, 27 give 0.514 and so 1. A
// full table of 5250 comes to 100.02 and shows as 100.
long fillPercent(size_t used) {
    // No count gives a fraction of exactly one half (5249 is odd and prime
    // to 200), so the way ties would round does not matter.
    return std::lround(static_cast<double>(used) / kFillDivisor * 100.0);
}

// The empty test must come first, as back() needs a byte to look at. A last byte with the top bit
// set is still data, so the stream stopped before its end byte.
BlockEnd blockEnd(std::span<const uint8_t> block) {
    if (block.empty() || (block.back() & 0x80)) return BlockEnd::Cut;
    if (block.back() == kNormalEnd) return BlockEnd::Normal;
    if (block.back() == kOverrunEnd) return BlockEnd::Overrun;
    return BlockEnd::ProtocolFault;
}

// Sorts the used descriptors into usable and skipped, then finds the bytes after the table that no
// block accounts for. Descriptors are taken in table order, so of two that overlap the earlier one
// is kept. `skipped` therefore comes out in rising number order, which readCaptureFile relies on.
CaptureTableCheck checkCaptureTable(const tHeader& table, uint64_t fileSize) {
    CaptureTableCheck check;
    // Accepted blocks by first byte, to find an overlap in a few steps.
    struct Accepted {
        int64_t end;
        size_t number;
    };
    std::map<int64_t, Accepted> accepted;
    // Where blocks lie in the file: listed ones (claim 0), and the part
    // within the file of a block whose descriptor is skipped for lying
    // partly outside it or for its size (claim: the descriptor).
    struct Edge {
        int64_t at;
        bool begins;
        size_t claim;
    };
    std::vector<Edge> edges;
    // Cuts the range to the part of the file that holds blocks and drops it if nothing is left, so
    // each begin edge has an end edge at a higher offset.
    const auto place = [&](int64_t begin, int64_t end, size_t claim) {
        begin = std::max(begin, static_cast<int64_t>(kCaptureBlocksOffset));
        end = std::min(end, static_cast<int64_t>(fileSize));
        if (begin >= end) return;
        edges.push_back({begin, true, claim});
        edges.push_back({end, false, claim});
    };
    bool freeSeen = false;
    for (size_t n = 1; n <= kCaptureDescriptors; ++n) {
        const tBlockDesc& d = table.desc(n);
        if (!d.used()) {
            freeSeen = true;
            continue;
        }
        if (freeSeen) check.afterFree.push_back(n);
        // 64-bit arithmetic: a hostile offset must not wrap into the file.
        const int64_t begin = d.Offs;
        const int64_t end = begin + d.Size;
        const bool inFile = d.Size <= kCaptureMaxBlockBytes &&
                            begin >= static_cast<int64_t>(kCaptureBlocksOffset) &&
                            end <= static_cast<int64_t>(fileSize);
        // Counts as listed even if the block is skipped below for its head position or an overlap:
        // its bytes still have a descriptor that describes them.
        if (inFile) place(begin, end, 0);

        auto skip = [&](DescriptorFault fault, size_t other = 0) {
            check.skipped.push_back({n, d, fault, other});
        };
        if (!inFile) place(begin, end, n);
        // One fault is reported per descriptor, the first that applies in this order.
        if (d.Size > kCaptureMaxBlockBytes) {
            skip(DescriptorFault::TooLarge);
        } else if (d.Track > kCaptureMaxHeadPosition) {
            skip(DescriptorFault::HeadPosition);
        } else if (begin < static_cast<int64_t>(kCaptureBlocksOffset)) {
            skip(DescriptorFault::InsideHeader);
        } else if (end > static_cast<int64_t>(fileSize)) {
            skip(DescriptorFault::PastEnd);
        } else {
            // The accepted block that begins last at or before this one, and
            // the first that begins after it: only they can share its bytes.
            const auto next = accepted.upper_bound(begin);
            // Ends are exclusive. With a block accepted at 100 to 200, one from 150 to 250 is
            // refused because 200 > 150, while one that begins at 200 passes.
            if (next != accepted.begin() && std::prev(next)->second.end > begin) {
                skip(DescriptorFault::Overlaps, std::prev(next)->second.number);
            } else if (next != accepted.end() && next->first < end) {
                skip(DescriptorFault::Overlaps, next->second.number);
            } else {
                accepted.emplace(begin, Accepted{end, n});
                check.usable.push_back(n);
            }
        }
    }

    // One sweep from the end of the table to the end of the file: bytes no
    // listed block covers are unlisted, named with the first skipped
    // descriptor that claims them.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    int listedHere = 0;
    std::multiset<size_t> claimsHere;
    int64_t from = static_cast<int64_t>(kCaptureBlocksOffset);
    // Records the stretch from `from` to `to` unless a listed block covers it. It joins the
    // stretch before when they touch and have the same claim, so an edge that changes nothing does
    // not split the result.
    const auto note = [&](int64_t to) {
        if (to <= from || listedHere > 0) return;
        const size_t claim = claimsHere.empty() ? 0 : *claimsHere.begin();
        auto& unlisted = check.unlisted;
        if (!unlisted.empty() && unlisted.back().end == static_cast<uint64_t>(from) &&
            unlisted.back().skipped == claim)
            unlisted.back().end = static_cast<uint64_t>(to);
        else
            unlisted.push_back({static_cast<uint64_t>(from), static_cast<uint64_t>(to), claim});
    };
    for (const Edge& e : edges) {
        // The stretch before the edge has to be noted while the counts still describe it. With
        // blocks at 0 to 100 and 150 to 200 in a room of 250 bytes, this notes 100 to 150, and the
        // call after the loop 200 to 250. Edges at the same offset may come in any order, as the
        // stretch between them is empty.
        note(e.at);
        from = std::max(from, e.at);
        if (e.claim == 0)
            listedHere += e.begins ? 1 : -1;
        else if (e.begins)
            claimsHere.insert(e.claim);
        else
            claimsHere.erase(claimsHere.find(e.claim));
    }
    note(static_cast<int64_t>(fileSize));
    return check;
}

// Reads through `read`, which fills the whole span from the given offset or returns false. On a
// status other than Ok, `out` may be partly filled.
CaptureFileStatus readCaptureFile(uint64_t fileSize, const CaptureFileReader& read,
                                  CaptureFile& out) {
    out.fileSize = fileSize;
    // Only the length byte and the text are compared.
    const size_t compared = 1 + kCaptureSignatureText.size();
    // A file shorter than the signature is compared as far as it goes: a matching start is
    // reported as a file that ends too early, not as a foreign one. An empty file matches nothing.
    const size_t present = static_cast<size_t>(std::min<uint64_t>(fileSize, compared));
    if (!read(0, std::span(out.signature).first(present))) return CaptureFileStatus::ReadFailed;
    const CaptureSignature ours = captureSignature();
    if (present == 0 ||
        !std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(present),
                    out.signature.begin()))
        return CaptureFileStatus::NotCaptureImage;
    if (fileSize < kCaptureBlocksOffset) return CaptureFileStatus::EndsBeforeTable;
    if (!read(compared, std::span(out.signature).subspan(compared)))
        return CaptureFileStatus::ReadFailed;

    // Kept on the heap, as 5250 descriptors of 8 bytes make 42,000 bytes.
    auto tableBytes = std::make_unique<CaptureTableBytes>();
    if (!read(kCaptureTableOffset, *tableBytes)) return CaptureFileStatus::ReadFailed;
    out.table = tHeader::decode(*tableBytes);
    out.check = checkCaptureTable(out.table, fileSize);

    size_t total = 0;
    for (size_t n : out.check.usable) total += out.table.desc(n).Size;
    // Sized once for all the blocks, because the entries of `blocks` point into it and growing it
    // later would leave them dangling.
    out.storage.assign(total, 0);
    out.blocks.clear();
    out.blocks.reserve(out.check.usable.size());
    size_t at = 0;
    std::vector<size_t> usable;
    usable.reserve(out.check.usable.size());
    for (size_t n : out.check.usable) {
        const tBlockDesc& d = out.table.desc(n);
        const std::span<uint8_t> bytes = std::span(out.storage).subspan(at, d.Size);
        if (!read(static_cast<uint64_t>(d.Offs), bytes)) return CaptureFileStatus::ReadFailed;
        // Moves on before the test for zeros, so a block dropped there leaves its room in the
        // storage unused.
        at += d.Size;
        // A single zero byte is kept as a block; only two or more count as zeros.
        if (bytes.size() >= 2 &&
            std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
            // Inserted by number, not appended, to keep `skipped` in order.
            const auto place = std::lower_bound(
                out.check.skipped.begin(), out.check.skipped.end(), n,
                [](const SkippedDescriptor& s, size_t number) { return s.number < number; });
            out.check.skipped.insert(place, {n, d, DescriptorFault::Zeros});
            continue;
        }
        usable.push_back(n);
        out.blocks.push_back({n, d, bytes});
    }
    out.check.usable = std::move(usable);
    return CaptureFileStatus::Ok;
}

CaptureFileStatus readCaptureFile(std::span<const uint8_t> file, CaptureFile& out) {
    return readCaptureFile(
        file.size(),
        [file](uint64_t offset, std::span<uint8_t> into) {
            // Comparing with what is left after `offset` avoids a sum that could wrap round; the
            // first test keeps the subtraction from going below zero.
            if (offset > file.size() || into.size() > file.size() - offset) return false;
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                        into.begin());
            return true;
        },
        out);
}

}  // namespace formats
