#include "formats/WozImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "formats/Crc32.h"
#include "formats/FluxTrack.h"
#include "formats/WozLayout.h"
#include "lib/pc/Printable.h"

namespace formats {
namespace {

using namespace woz;

struct Chunk {
    size_t offset = 0;  // first data byte
    size_t size = 0;
    bool present = false;
};

// Where a TRKS entry's bytes lie in the file, once the entry is known to be
// sound; and whether two entries name the same bytes the same way.
struct PlaceInFile {
    size_t offset = 0;
    size_t bytes = 0;
    uint32_t count = 0;  // bits, or flux bytes
    size_t entry = 0;
    bool flux = false;
    bool operator==(const PlaceInFile& o) const {
        return offset == o.offset && bytes == o.bytes && count == o.count && flux == o.flux;
    }
};

// False with `error` set when the bytes of two different recordings share
// bytes of the file.
bool noOverlaps(std::vector<PlaceInFile> places, std::string& error) {
    std::sort(places.begin(), places.end(),
              [](const PlaceInFile& a, const PlaceInFile& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < places.size(); ++i) {
        const PlaceInFile& before = places[i - 1];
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

// The text of INFO's creator field, the blanks it is padded with left off.
std::string creatorOf(std::span<const uint8_t> field) {
    std::string text(field.begin(), field.end());
    const size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// One WOZ file being read.
class WozReader {
public:
    WozReader(std::span<const uint8_t> file, std::string& error) : file_(file), error_(error) {
        indexOf_[0].fill(Diskette::kNoTrack);
        indexOf_[1].fill(Diskette::kNoTrack);
    }

    std::optional<Diskette> read() {
        if (!header() || !chunks() || !info()) return std::nullopt;
        // A quarter the FLUX chunk names is heard as its flux, whatever TMAP
        // names there: the flux is what the capture heard, the bits what was
        // made of it.
        for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
            const uint8_t fluxEntry = flux_.present ? file_[flux_.offset + q] : kNoEntry;
            const uint8_t bitsEntry = file_[tmap_.offset + q];
            std::optional<uint8_t> index;
            if (fluxEntry != kNoEntry)
                index = recording(fluxEntry, true, q);
            else if (bitsEntry != kNoEntry)
                index = recording(bitsEntry, false, q);
            else
                continue;
            if (!index) return std::nullopt;
            diskette_.quarterMap[q] = *index;
        }
        if (!noOverlaps(placeOf_, error_)) return std::nullopt;
        centreByRuns(diskette_);
        return std::move(diskette_);
    }

private:
    bool header() {
        if (file_.size() < kHeaderBytes) {
            error_ = "too short for a WOZ file";
            return false;
        }
        if (std::memcmp(file_.data(), "WOZ1", 4) == 0)
            version_ = 1;
        else if (std::memcmp(file_.data(), "WOZ2", 4) == 0)
            version_ = 2;
        if (version_ == 0 ||
            !std::equal(kHeaderTail.begin(), kHeaderTail.end(), file_.begin() + 4)) {
            error_ = "not a WOZ file (bad signature)";
            return false;
        }
        // A zero CRC means the writer did not compute one.
        const uint32_t storedCrc = le32(file_, 8);
        if (storedCrc != 0 && storedCrc != crc32(file_.subspan(kHeaderBytes))) {
            error_ = "bad WOZ CRC";
            return false;
        }
        return true;
    }

    bool chunks() {
        Chunk meta;
        for (size_t at = kHeaderBytes; at + kChunkHeaderBytes <= file_.size();) {
            const std::string id(reinterpret_cast<const char*>(file_.data() + at), 4);
            const size_t size = le32(file_, at + 4);
            const size_t dataAt = at + kChunkHeaderBytes;
            if (size > file_.size() - dataAt) {
                error_ = "chunk " + pc::printable(id) + " runs past the end of the file";
                return false;
            }
            Chunk* chunk = id == "INFO"   ? &info_
                           : id == "TMAP" ? &tmap_
                           : id == "TRKS" ? &trks_
                           : id == "FLUX" ? &flux_
                           : id == "META" ? &meta
                                          : nullptr;
            if (chunk != nullptr && !chunk->present) *chunk = {dataAt, size, true};
            at = dataAt + size;
        }
        if (!info_.present || !tmap_.present || !trks_.present) {
            error_ = std::string("no ") +
                     (!info_.present   ? "INFO"
                      : !tmap_.present ? "TMAP"
                                       : "TRKS") +
                     " chunk";
            return false;
        }
        if (info_.size < kInfoBytes || tmap_.size < kMapBytes ||
            (version_ == 2 && trks_.size < kTrkEntries * kTrkEntryBytes)) {
            error_ = "INFO, TMAP or TRKS chunk too short";
            return false;
        }
        // Flux tracks came with WOZ 2.1; a WOZ 1 file's chunk of that name is
        // not one.
        if (version_ == 1) flux_.present = false;
        if (flux_.present && flux_.size < kMapBytes) {
            error_ = "FLUX chunk too short";
            return false;
        }
        if (meta.present) {
            const auto first = file_.begin() + static_cast<std::ptrdiff_t>(meta.offset);
            metaBytes_.assign(first, first + static_cast<std::ptrdiff_t>(meta.size));
        }
        return true;
    }

    bool info() {
        const std::span<const uint8_t> info = file_.subspan(info_.offset, kInfoBytes);
        const uint8_t diskType = info[kInfoDiskType];
        if (diskType != kDiskType525) {
            error_ = diskType == kDiskType35 ? "3.5-inch disk; only 5.25-inch disks are supported"
                                             : "unknown disk type " + std::to_string(diskType);
            return false;
        }
        diskette_.writeProtected = info[kInfoWriteProtected] == 1;
        DisketteFacts facts;
        facts.synchronized = info[kInfoSynchronized] == 1;
        facts.cleaned = info[kInfoCleaned] == 1;
        facts.creator = creatorOf(info.subspan(kInfoCreator, kCreatorBytes));
        if (version_ == 2) {
            facts.bootSectorFormat = info[kInfoBootSectorFormat];
            facts.compatibleHardware = le16(info, kInfoCompatibleHardware);
            facts.requiredRam = le16(info, kInfoRequiredRam);
            cellTicks_ = info[kInfoBitTiming];
        }
        facts.meta = std::move(metaBytes_);
        diskette_.facts = std::move(facts);
        return true;
    }

    // The index in the diskette's tracks of the recording TRKS entry
    // `entry` holds as bits, or as flux; loaded the first time it is named.
    // Nothing with the error set when the entry is damaged.
    std::optional<uint8_t> recording(uint8_t entry, bool flux, int quarter) {
        uint8_t& index = indexOf_[flux][entry];
        if (index != Diskette::kNoTrack) return index;
        Track track;
        track.fromImage = true;
        PlaceInFile place;
        if (!(flux ? fluxEntry(entry, track, place) : bitsEntry(entry, track.bits, place)))
            return std::nullopt;
        if (track.bits.size() == 0) {
            error_ = "quarter track " + std::to_string(quarter) + " maps to empty track entry " +
                     std::to_string(entry);
            return std::nullopt;
        }
        // Two entries with the same bytes are one recording, loaded once and
        // heard wherever either is mapped, as if the map named one entry: a
        // file cannot make the loader copy its blocks over and over. Entries
        // whose bytes overlap otherwise are a damaged file.
        const auto same = std::find(placeOf_.begin(), placeOf_.end(), place);
        if (same != placeOf_.end() && place.bytes > 0) {
            index = static_cast<uint8_t>(same - placeOf_.begin());
        } else {
            index = static_cast<uint8_t>(diskette_.tracks.size());
            diskette_.tracks.push_back(std::move(track));
            placeOf_.push_back(place);
        }
        return index;
    }

    // The bits of an entry that TMAP names.
    bool bitsEntry(size_t entry, TrackBits& bits, PlaceInFile& place) {
        const std::string name = "track entry " + std::to_string(entry);
        if (version_ == 1) {
            if ((entry + 1) * kWoz1TrackRecord > trks_.size) {
                error_ = name + " is missing from TRKS";
                return false;
            }
            const size_t at = trks_.offset + entry * kWoz1TrackRecord;
            const uint32_t bitCount = le16(file_, at + kWoz1BitCountAt);
            if (bitCount > kWoz1BitBytes * 8) {
                error_ = name + ": " + std::to_string(bitCount) + " bits do not fit in its record";
                return false;
            }
            const auto first = file_.begin() + static_cast<std::ptrdiff_t>(at);
            bits = TrackBits::fromBytes(std::vector<uint8_t>(first, first + (bitCount + 7) / 8),
                                        bitCount);
            // Each record is its own; the same record is the same entry.
            place = {at, 0, 0, entry, false};
            return true;
        }
        std::span<const uint8_t> bytes;
        if (!entryBytes(entry, false, bytes, place)) return false;
        if (place.count > Diskette::kMaxTrackBits) {
            error_ = name + ": " + std::to_string(place.count) + " bits, more than a track holds (" +
                     std::to_string(Diskette::kMaxTrackBits) + " at most)";
            return false;
        }
        bits = TrackBits::fromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), place.count);
        return true;
    }

    // The flux of an entry that FLUX names, and the cells the loop makes of
    // it.
    bool fluxEntry(size_t entry, Track& track, PlaceInFile& place) {
        std::span<const uint8_t> bytes;
        if (!entryBytes(entry, true, bytes, place)) return false;
        auto recording = std::make_shared<FluxRecording>();
        recording->ticks.assign(bytes.begin(), bytes.end());
        recording->cellTicks = cellTicks_;
        std::string reason;
        std::optional<TrackBits> bits = bitsFromFlux(bytes, cellTicks_, reason);
        if (!bits) {
            error_ = "flux track entry " + std::to_string(entry) + ": " + reason;
            return false;
        }
        recording->bits = *bits;
        track.bits = std::move(*bits);
        track.flux = std::move(recording);
        return true;
    }

    // The bytes a WOZ 2 entry names: its bits rounded up to whole bytes, or
    // its flux bytes.
    bool entryBytes(size_t entry, bool flux, std::span<const uint8_t>& bytes, PlaceInFile& place) {
        const std::string name = (flux ? "flux track entry " : "track entry ") + std::to_string(entry);
        if (entry >= kTrkEntries) {
            error_ = name + " is missing from TRKS";
            return false;
        }
        const size_t at = trks_.offset + entry * kTrkEntryBytes;
        const size_t startBlock = le16(file_, at);
        const size_t blockCount = le16(file_, at + 2);
        const uint32_t count = le32(file_, at + 4);
        const size_t start = startBlock * kBlockBytes;
        if (start + blockCount * kBlockBytes > file_.size()) {
            error_ = name + ": its blocks run past the end of the file";
            return false;
        }
        const uint64_t size = flux ? count : (uint64_t{count} + 7) / 8;
        if (size > blockCount * kBlockBytes) {
            error_ = name + ": " + std::to_string(count) + (flux ? " bytes" : " bits") +
                     " do not fit in " + std::to_string(blockCount) + " blocks";
            return false;
        }
        bytes = file_.subspan(start, static_cast<size_t>(size));
        place = {start, static_cast<size_t>(size), count, entry, flux};
        return true;
    }

    std::span<const uint8_t> file_;
    std::string& error_;
    int version_ = 0;
    Chunk info_, tmap_, trks_, flux_;
    std::vector<uint8_t> metaBytes_;
    uint8_t cellTicks_ = kNominalCellTicks;
    Diskette diskette_;
    // TRKS entry to index in the diskette's tracks, as bits and as flux.
    std::array<std::array<uint8_t, 256>, 2> indexOf_;
    // Where in the file each loaded track's bytes lie, by its index.
    std::vector<PlaceInFile> placeOf_;
};

}  // namespace

std::optional<Diskette> parseWoz(std::span<const uint8_t> file, std::string& error) {
    return WozReader(file, error).read();
}

}  // namespace formats
