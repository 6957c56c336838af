#include "formats/WozImage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/Crc32.h"
#include "formats/TrackLosses.h"
#include "formats/TrackScanner.h"
#include "formats/TrackStart.h"
#include "lib/pc/Printable.h"

namespace formats {
namespace {

constexpr size_t kHeaderBytes = 12;  // "WOZn", FF 0A 0D 0A, CRC-32
constexpr std::array<uint8_t, 4> kHeaderTail = {0xFF, 0x0A, 0x0D, 0x0A};
constexpr size_t kChunkHeaderBytes = 8;  // id, little-endian size
constexpr size_t kInfoBytes = 60;
constexpr size_t kTmapBytes = Diskette::kQuarterTracks;
constexpr uint8_t kNoTrackEntry = 0xFF;
constexpr uint8_t kDiskType525 = 1;
constexpr uint8_t kDiskType35 = 2;

// WOZ 1 tracks: fixed 6656-byte records, bits first, then the number of
// bytes used and the number of bits.
constexpr size_t kWoz1TrackRecord = 6656;
constexpr size_t kWoz1BitBytes = 6646;
constexpr size_t kWoz1BitCountAt = 6648;

// WOZ 2 tracks: 160 entries of starting block, block count (16 bits each)
// and bit count (32 bits); bits at starting block * 512 in the file.
constexpr size_t kBlockBytes = 512;
constexpr size_t kTrkEntries = 160;
constexpr size_t kTrkEntryBytes = 8;
// Header, INFO and TMAP chunks, TRKS chunk header and entries: 1536 bytes,
// so the first track starts at block 3.
constexpr size_t kFirstTrackBlock = 3;

// INFO fields written to a WOZ 2 file.
constexpr uint8_t kInfoVersion = 2;
// The creator field: the suite's name and the program's, padded with blanks.
constexpr std::string_view kCreatorSuite = "lork";
constexpr size_t kCreatorBytes = 32;
constexpr uint8_t kOptimalBitTiming = 32;  // in 125 ns units: 4 us cells

uint16_t le16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
uint32_t le32(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
void putId(std::vector<uint8_t>& out, const char (&id)[5]) {
    out.insert(out.end(), id, id + 4);
}

struct Chunk {
    size_t offset = 0;  // first data byte
    size_t size = 0;
    bool present = false;
};

// Reads the bits of TRKS entry `entry`; an empty result for an entry that
// holds no track. Returns false with `error` set when the entry is damaged.
bool readTrackEntry(std::span<const uint8_t> file, int version, const Chunk& trks, size_t entry,
                    TrackBits& bits, std::string& error) {
    const std::string name = "track entry " + std::to_string(entry);
    if (version == 1) {
        if ((entry + 1) * kWoz1TrackRecord > trks.size) {
            error = name + " is missing from TRKS";
            return false;
        }
        const size_t at = trks.offset + entry * kWoz1TrackRecord;
        const uint32_t bitCount = le16(file, at + kWoz1BitCountAt);
        if (bitCount > kWoz1BitBytes * 8) {
            error = name + ": " + std::to_string(bitCount) + " bits do not fit in its record";
            return false;
        }
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(at);
        bits =
            TrackBits::fromBytes(std::vector<uint8_t>(first, first + (bitCount + 7) / 8), bitCount);
        return true;
    }
    if (entry >= kTrkEntries) {
        error = name + " is missing from TRKS";
        return false;
    }
    const size_t at = trks.offset + entry * kTrkEntryBytes;
    const size_t startBlock = le16(file, at);
    const size_t blockCount = le16(file, at + 2);
    const uint32_t bitCount = le32(file, at + 4);
    const size_t start = startBlock * kBlockBytes;
    if (start + blockCount * kBlockBytes > file.size()) {
        error = name + ": its blocks run past the end of the file";
        return false;
    }
    if ((uint64_t{bitCount} + 7) / 8 > blockCount * kBlockBytes) {
        error = name + ": " + std::to_string(bitCount) + " bits do not fit in " +
                std::to_string(blockCount) + " blocks";
        return false;
    }
    if (bitCount > Diskette::kMaxTrackBits) {
        error = name + ": " + std::to_string(bitCount) + " bits, more than a track holds (" +
                std::to_string(Diskette::kMaxTrackBits) + " at most)";
        return false;
    }
    const auto first = file.begin() + static_cast<std::ptrdiff_t>(start);
    bits = TrackBits::fromBytes(std::vector<uint8_t>(first, first + (bitCount + 7) / 8), bitCount);
    return true;
}

// The bytes of the file that hold a track entry's bits, once the entry is
// known to be sound; and whether two such stretches are the same.
struct BitsInFile {
    size_t offset = 0;
    size_t bytes = 0;
    uint32_t bitCount = 0;
    size_t entry = 0;
    bool operator==(const BitsInFile& o) const {
        return offset == o.offset && bytes == o.bytes && bitCount == o.bitCount;
    }
};

BitsInFile bitsInFile(std::span<const uint8_t> file, int version, const Chunk& trks, size_t entry) {
    if (version == 1) {
        // Each record is its own; the same record is the same entry.
        return {trks.offset + entry * kWoz1TrackRecord, 0, 0, entry};
    }
    if (entry >= kTrkEntries) return {0, 0, 0, entry};
    const size_t at = trks.offset + entry * kTrkEntryBytes;
    const uint32_t bitCount = le32(file, at + 4);
    return {size_t{le16(file, at)} * kBlockBytes, (uint64_t{bitCount} + 7) / 8, bitCount, entry};
}

// False with `error` set when the bits of two different recordings share
// bytes of the file.
bool noOverlaps(std::vector<BitsInFile> places, std::string& error) {
    std::sort(places.begin(), places.end(),
              [](const BitsInFile& a, const BitsInFile& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < places.size(); ++i) {
        const BitsInFile& before = places[i - 1];
        if (before.bytes > 0 && places[i].offset < before.offset + before.bytes) {
            error = "track entries " + std::to_string(std::min(before.entry, places[i].entry)) +
                    " and " + std::to_string(std::max(before.entry, places[i].entry)) +
                    " share some of their blocks";
            return false;
        }
    }
    return true;
}

// Where a run of neighbouring quarters that hear one recording is centred:
// on the whole track among them, where the readers put the head, or else
// in their middle.
double runCentre(int first, int last) {
    for (int q = first; q <= last; ++q)
        if (q % 4 == 0) return q;
    return (first + last) / 2.0;
}

// A map names a recording quarter by quarter, and a head hears it where it
// is named, not between: quarters that hear one recording but are not
// neighbours (a stray entry far from the rest), or a run that spans two
// whole tracks (one recording for both), are pieces heard apart. Each
// piece around its own whole track is a recording of its own, with the
// same bits, centred by runCentre; a run is cut between two whole tracks
// at the half track after the first.
void centreByRuns(Diskette& diskette) {
    const size_t loaded = diskette.tracks.size();
    std::vector<bool> placed(loaded, false);
    for (int q = 0; q < Diskette::kQuarterTracks;) {
        const uint8_t index = diskette.quarterMap[q];
        if (index >= loaded) {
            ++q;
            continue;
        }
        int end = q;
        while (end + 1 < Diskette::kQuarterTracks && diskette.quarterMap[end + 1] == index) ++end;
        // The piece up to the half track after its first whole track, when
        // the run goes on to the next whole track.
        const int firstWhole = (q + 3) / 4 * 4;
        const int last = firstWhole + 4 <= end ? firstWhole + 2 : end;
        uint8_t piece = index;
        if (placed[index]) {
            piece = static_cast<uint8_t>(diskette.tracks.size());
            diskette.tracks.push_back(diskette.tracks[index]);
            for (int k = q; k <= last; ++k) diskette.quarterMap[k] = piece;
        }
        placed[index] = true;
        diskette.tracks[piece].centre = runCentre(q, last);
        q = last + 1;
    }
}

}  // namespace

std::optional<Diskette> parseWoz(std::span<const uint8_t> file, std::string& error) {
    if (file.size() < kHeaderBytes) {
        error = "too short for a WOZ file";
        return std::nullopt;
    }
    int version = 0;
    if (std::memcmp(file.data(), "WOZ1", 4) == 0)
        version = 1;
    else if (std::memcmp(file.data(), "WOZ2", 4) == 0)
        version = 2;
    if (version == 0 || !std::equal(kHeaderTail.begin(), kHeaderTail.end(), file.begin() + 4)) {
        error = "not a WOZ file (bad signature)";
        return std::nullopt;
    }
    // A zero CRC means the writer did not compute one.
    const uint32_t storedCrc = le32(file, 8);
    if (storedCrc != 0 && storedCrc != crc32(file.subspan(kHeaderBytes))) {
        error = "bad WOZ CRC";
        return std::nullopt;
    }

    Chunk info, tmap, trks;
    for (size_t at = kHeaderBytes; at + kChunkHeaderBytes <= file.size();) {
        const std::string id(reinterpret_cast<const char*>(file.data() + at), 4);
        const size_t size = le32(file, at + 4);
        const size_t dataAt = at + kChunkHeaderBytes;
        if (size > file.size() - dataAt) {
            error = "chunk " + pc::printable(id) + " runs past the end of the file";
            return std::nullopt;
        }
        Chunk* chunk = id == "INFO" ? &info : id == "TMAP" ? &tmap : id == "TRKS" ? &trks : nullptr;
        if (chunk != nullptr && !chunk->present) *chunk = {dataAt, size, true};
        at = dataAt + size;
    }
    if (!info.present || !tmap.present || !trks.present) {
        error = std::string("no ") +
                (!info.present   ? "INFO"
                 : !tmap.present ? "TMAP"
                                 : "TRKS") +
                " chunk";
        return std::nullopt;
    }
    if (info.size < kInfoBytes || tmap.size < kTmapBytes ||
        (version == 2 && trks.size < kTrkEntries * kTrkEntryBytes)) {
        error = "INFO, TMAP or TRKS chunk too short";
        return std::nullopt;
    }
    const uint8_t diskType = file[info.offset + 1];
    if (diskType != kDiskType525) {
        error = diskType == kDiskType35 ? "3.5-inch disk; only 5.25-inch disks are supported"
                                        : "unknown disk type " + std::to_string(diskType);
        return std::nullopt;
    }

    Diskette diskette;
    diskette.writeProtected = file[info.offset + 2] == 1;
    // TRKS entry to index in diskette.tracks.
    std::array<uint8_t, 256> indexOfEntry;
    indexOfEntry.fill(Diskette::kNoTrack);
    // Where in the file each loaded track's bits lie. Two WOZ 2 entries with
    // the same bits are one recording, loaded once and heard wherever either
    // is mapped, as if TMAP named one entry: a file cannot make the loader
    // copy its blocks over and over. Entries whose bits overlap otherwise
    // are a damaged file.
    std::vector<BitsInFile> placeOf;
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
        const uint8_t entry = file[tmap.offset + q];
        if (entry == kNoTrackEntry) continue;
        if (indexOfEntry[entry] == Diskette::kNoTrack) {
            Track track;
            if (!readTrackEntry(file, version, trks, entry, track.bits, error)) return std::nullopt;
            if (track.bits.size() == 0) {
                error = "quarter track " + std::to_string(q) + " maps to empty track entry " +
                        std::to_string(entry);
                return std::nullopt;
            }
            const BitsInFile place = bitsInFile(file, version, trks, entry);
            const auto same = std::find(placeOf.begin(), placeOf.end(), place);
            if (same != placeOf.end() && place.bytes > 0) {
                indexOfEntry[entry] = static_cast<uint8_t>(same - placeOf.begin());
            } else {
                indexOfEntry[entry] = static_cast<uint8_t>(diskette.tracks.size());
                diskette.tracks.push_back(std::move(track));
                placeOf.push_back(place);
            }
        }
        diskette.quarterMap[q] = indexOfEntry[entry];
    }
    if (!noOverlaps(placeOf, error)) return std::nullopt;
    centreByRuns(diskette);
    return diskette;
}

std::vector<uint8_t> buildWoz2(const Diskette& diskette, std::vector<std::string>& warnings,
                               std::string_view program) {
    // Stored tracks in order of their first quarter; TMAP names them by
    // their place in that order.
    std::array<uint8_t, kTmapBytes> tmap;
    tmap.fill(kNoTrackEntry);
    std::vector<TrackBits> stored;
    constexpr int kUnseen = -1, kDropped = -2;
    std::vector<int> entryOf(diskette.tracks.size(), kUnseen);
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
        const uint8_t index = diskette.quarterMap[q];
        if (index >= diskette.tracks.size()) continue;
        const Track& track = diskette.tracks[index];
        if (entryOf[index] == kUnseen) {
            const std::string where = "track at quarter " + std::to_string(q);
            if (track.bits.size() == 0) {
                warnings.push_back(where + ": no bits recorded, left unmapped");
                entryOf[index] = kDropped;
                continue;
            }
            noteTrackLosses(track, where, "bits", warnings);
            // Readers scan a track once from its first bit: it starts where
            // no field lies.
            const TrackStart start = savedTrackStart(track);
            if (!start.clean)
                warnings.push_back(where +
                                   ": no gap between its fields to start the track in; "
                                   "a reader that does not go round it may lose a sector");
            entryOf[index] = static_cast<int>(stored.size());
            stored.push_back(track.bits.rotated(start.cell));
        }
        if (entryOf[index] != kDropped) tmap[q] = static_cast<uint8_t>(entryOf[index]);
    }

    std::vector<uint16_t> blocksOf;
    uint16_t largest = 0;
    size_t totalBlocks = 0;
    for (const TrackBits& bits : stored) {
        const auto blocks =
            static_cast<uint16_t>((bits.bytes().size() + kBlockBytes - 1) / kBlockBytes);
        blocksOf.push_back(blocks);
        largest = std::max(largest, blocks);
        totalBlocks += blocks;
    }

    // The boot sector format tells emulators which boot ROM to use: 1 for
    // a 16-sector boot sector on track 0.
    const Track* track0 = diskette.at(0);
    const uint8_t bootFormat = track0 != nullptr && decodeSectors(track0->bits, 0)[0] ? 1 : 0;

    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'O', 'Z', '2'});
    out.insert(out.end(), kHeaderTail.begin(), kHeaderTail.end());
    put32(out, 0);  // CRC, filled in last

    putId(out, "INFO");
    put32(out, kInfoBytes);
    const size_t infoAt = out.size();
    out.push_back(kInfoVersion);
    out.push_back(kDiskType525);
    out.push_back(diskette.writeProtected ? 1 : 0);
    out.push_back(0);  // not cross-track synchronized
    out.push_back(0);  // not cleaned of MC3470 fake bits
    std::string creator(kCreatorSuite);
    if (!program.empty()) creator += " " + std::string(program);
    creator.resize(kCreatorBytes, ' ');
    out.insert(out.end(), creator.begin(), creator.end());
    out.push_back(1);  // disk sides
    out.push_back(bootFormat);
    out.push_back(kOptimalBitTiming);
    put16(out, 0);  // compatible hardware: unknown
    put16(out, 0);  // required RAM: unknown
    put16(out, largest);
    out.resize(infoAt + kInfoBytes, 0);

    putId(out, "TMAP");
    put32(out, kTmapBytes);
    out.insert(out.end(), tmap.begin(), tmap.end());

    putId(out, "TRKS");
    put32(out, static_cast<uint32_t>(kTrkEntries * kTrkEntryBytes + totalBlocks * kBlockBytes));
    size_t block = kFirstTrackBlock;
    for (size_t e = 0; e < kTrkEntries; ++e) {
        if (e < stored.size()) {
            put16(out, static_cast<uint16_t>(block));
            put16(out, blocksOf[e]);
            put32(out, stored[e].size());
            block += blocksOf[e];
        } else {
            put32(out, 0);
            put32(out, 0);
        }
    }
    for (size_t e = 0; e < stored.size(); ++e) {
        const std::vector<uint8_t>& bytes = stored[e].bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.resize(out.size() + blocksOf[e] * kBlockBytes - bytes.size(), 0);
    }

    const uint32_t crc = crc32(std::span(out).subspan(kHeaderBytes));
    for (int k = 0; k < 4; ++k) out[8 + k] = static_cast<uint8_t>(crc >> (8 * k));
    return out;
}

}  // namespace formats
