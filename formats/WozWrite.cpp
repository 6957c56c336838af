// The WOZ 2 writer: INFO, TMAP and TRKS, then FLUX and META where the
// diskette has something for them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "formats/Crc32.h"
#include "formats/TrackLosses.h"
#include "formats/TrackScanner.h"
#include "formats/TrackStart.h"
#include "formats/WozImage.h"
#include "formats/WozLayout.h"

namespace formats {
namespace {

using namespace woz;

// INFO as it is written: version 2, or 3 when the file has flux tracks.
constexpr uint8_t kInfoVersion2 = 2;
constexpr uint8_t kInfoVersionFlux = 3;
// The creator field: the suite's name and the program's, padded with blanks.
constexpr std::string_view kCreatorSuite = "lork";
constexpr uint8_t kOptimalBitTiming = 32;  // in 125 ns units: 4 us cells

uint16_t blocksFor(size_t bytes) {
    return static_cast<uint16_t>((bytes + kBlockBytes - 1) / kBlockBytes);
}

// One TRKS entry to be written: a track's bits, or its flux.
struct Entry {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;  // bits, or flux bytes
    bool flux = false;
};

void putChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> data) {
    putId(out, id);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// A recording as a user knows it: by the track it lies on, from its first
// quarter `first` and those after it that hear it too, so that a track heard
// at quarters 27 to 29 is "track 7" and one between two tracks "track 7.5".
std::string recordingName(const Diskette& diskette, int first) {
    int last = first;
    while (last + 1 < Diskette::kQuarterTracks &&
           diskette.quarterMap[last + 1] == diskette.quarterMap[first])
        ++last;
    char text[32];
    std::snprintf(text, sizeof text, "track %g", (first + last) / 8.0);
    return text;
}

}  // namespace

std::vector<uint8_t> buildWoz2(const Diskette& diskette, std::vector<std::string>& warnings,
                               std::string_view program) {
    // What the file the diskette came from said of it holds as long as
    // every track is the one that file put there. A capture whose tracks are
    // in step with each other stays so only if each starts where it did.
    const DisketteFacts* facts =
        diskette.facts && diskette.asLoaded() ? &*diskette.facts : nullptr;
    const bool keepStarts = facts != nullptr && facts->synchronized;

    // Bits entries in order of their first quarter, then the flux of those
    // tracks that still hold the cells their flux made; TMAP and FLUX name
    // them by their place.
    std::array<uint8_t, kMapBytes> tmap, fluxMap;
    tmap.fill(kNoEntry);
    fluxMap.fill(kNoEntry);
    std::vector<Entry> entries;
    std::vector<const Track*> bitsOf;  // the track of each bits entry
    constexpr int kUnseen = -1, kDropped = -2;
    std::vector<int> entryOf(diskette.tracks.size(), kUnseen);
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
        const uint8_t index = diskette.quarterMap[q];
        if (index >= diskette.tracks.size()) continue;
        const Track& track = diskette.tracks[index];
        if (entryOf[index] == kUnseen) {
            const std::string where = recordingName(diskette, q);
            if (track.bits.size() == 0) {
                warnings.push_back(where + ": no bits recorded, left unmapped");
                entryOf[index] = kDropped;
                continue;
            }
            noteTrackLosses(track, where, "bits", warnings);
            // Readers scan a track once from its first bit: it starts where
            // no field lies, unless the file's starts are kept.
            uint32_t start = 0;
            if (!keepStarts) {
                const TrackStart cut = savedTrackStart(track);
                if (!cut.clean)
                    warnings.push_back(where +
                                       ": no gap between its fields to start the track in; "
                                       "a reader that does not go round it may lose a sector");
                start = cut.cell;
            }
            const TrackBits bits = track.bits.rotated(start);
            entryOf[index] = static_cast<int>(entries.size());
            entries.push_back({bits.bytes(), bits.size(), false});
            bitsOf.push_back(&track);
        }
        if (entryOf[index] != kDropped) tmap[q] = static_cast<uint8_t>(entryOf[index]);
    }
    const size_t bitsEntries = entries.size();
    std::map<const FluxRecording*, uint8_t> fluxEntryOf;
    for (size_t e = 0; e < bitsEntries; ++e) {
        const Track& track = *bitsOf[e];
        if (!track.flux || track.flux->bits != track.bits || fluxEntryOf.count(track.flux.get()))
            continue;
        if (entries.size() == kTrkEntries) {
            warnings.push_back("more tracks than TRKS holds with their flux: some flux not kept");
            break;
        }
        fluxEntryOf[track.flux.get()] = static_cast<uint8_t>(entries.size());
        entries.push_back({track.flux->ticks, static_cast<uint32_t>(track.flux->ticks.size()), true});
    }
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
        if (tmap[q] == kNoEntry) continue;
        const Track& track = *bitsOf[tmap[q]];
        const auto found = track.flux ? fluxEntryOf.find(track.flux.get()) : fluxEntryOf.end();
        if (found != fluxEntryOf.end()) fluxMap[q] = found->second;
    }
    const bool withFlux = !fluxEntryOf.empty();

    uint16_t largest = 0, largestFlux = 0;
    size_t totalBlocks = 0;
    for (const Entry& e : entries) {
        const uint16_t blocks = blocksFor(e.bytes.size());
        uint16_t& most = e.flux ? largestFlux : largest;
        most = std::max(most, blocks);
        totalBlocks += blocks;
    }

    // The boot sector format tells emulators which boot ROM to use: what the
    // file said, or 1 for a 16-sector boot sector on track 0.
    const Track* track0 = diskette.at(0);
    uint8_t bootFormat = track0 != nullptr && decodeSectors(track0->bits, 0)[0] ? 1 : 0;
    if (facts != nullptr && facts->bootSectorFormat != 0) bootFormat = facts->bootSectorFormat;

    std::vector<uint8_t> out;
    out.insert(out.end(), {'W', 'O', 'Z', '2'});
    out.insert(out.end(), kHeaderTail.begin(), kHeaderTail.end());
    put32(out, 0);  // CRC, filled in last

    std::vector<uint8_t> info(kInfoBytes, 0);
    info[kInfoVersion] = withFlux ? kInfoVersionFlux : kInfoVersion2;
    info[kInfoDiskType] = kDiskType525;
    info[kInfoWriteProtected] = diskette.writeProtected ? 1 : 0;
    info[kInfoSynchronized] = keepStarts ? 1 : 0;
    info[kInfoCleaned] = facts != nullptr && facts->cleaned ? 1 : 0;
    std::string creator(kCreatorSuite);
    if (!program.empty()) creator += " " + std::string(program);
    creator.resize(kCreatorBytes, ' ');
    std::copy(creator.begin(), creator.end(), info.begin() + kInfoCreator);
    info[kInfoDiskSides] = 1;
    info[kInfoBootSectorFormat] = bootFormat;
    info[kInfoBitTiming] = kOptimalBitTiming;
    const auto field16 = [&info](size_t at, uint16_t v) {
        info[at] = static_cast<uint8_t>(v);
        info[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    if (facts != nullptr) {
        field16(kInfoCompatibleHardware, facts->compatibleHardware);
        field16(kInfoRequiredRam, facts->requiredRam);
    }
    field16(kInfoLargestTrack, largest);
    // The FLUX chunk begins at the block after the last track's.
    if (withFlux) {
        field16(kInfoFluxBlock, static_cast<uint16_t>(kFirstTrackBlock + totalBlocks));
        field16(kInfoLargestFlux, largestFlux);
    }
    putChunk(out, "INFO", info);
    putChunk(out, "TMAP", tmap);

    putId(out, "TRKS");
    put32(out, static_cast<uint32_t>(kTrkEntries * kTrkEntryBytes + totalBlocks * kBlockBytes));
    size_t block = kFirstTrackBlock;
    for (size_t e = 0; e < kTrkEntries; ++e) {
        if (e < entries.size()) {
            const uint16_t blocks = blocksFor(entries[e].bytes.size());
            put16(out, static_cast<uint16_t>(block));
            put16(out, blocks);
            put32(out, entries[e].count);
            block += blocks;
        } else {
            put32(out, 0);
            put32(out, 0);
        }
    }
    for (const Entry& e : entries) {
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        out.resize(out.size() + blocksFor(e.bytes.size()) * kBlockBytes - e.bytes.size(), 0);
    }
    if (withFlux) putChunk(out, "FLUX", fluxMap);
    if (facts != nullptr && !facts->meta.empty()) putChunk(out, "META", facts->meta);

    const uint32_t crc = crc32(std::span(out).subspan(kHeaderBytes));
    for (int k = 0; k < 4; ++k) out[8 + k] = static_cast<uint8_t>(crc >> (8 * k));
    return out;
}

}  // namespace formats
