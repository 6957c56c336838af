// DOS 3.3 (and the Agat's DOS, and DOS 3.2 on 13 sectors a track): the VTOC
// on track 17 sector 0 names the first catalog sector; catalog sectors are
// chained by the track and sector in their bytes 1 and 2 and hold seven file
// entries each; an entry names its file's first track/sector list, and the
// lists, chained the same way, name the file's sectors in pairs.
#include <algorithm>
#include <array>
#include <optional>

#include "fs/CatalogWalk.h"

namespace fs {

namespace {

constexpr SectorRef kVtoc{17, 0};

// The VTOC.
constexpr size_t kVtocCatalogTrack = 0x01;
constexpr size_t kVtocCatalogSector = 0x02;
constexpr size_t kVtocVolume = 0x06;
constexpr size_t kVtocTracks = 0x34;
constexpr size_t kVtocSectors = 0x35;
constexpr size_t kVtocBytesLow = 0x36;
constexpr size_t kVtocBytesHigh = 0x37;
// A VTOC that counts more tracks than any 5.25-inch drive steps to is not one.
constexpr int kMostTracks = 50;

// Catalog and track/sector list sectors alike: the next one of the chain;
// track 0 ends the chain, since DOS keeps track 0 for itself.
constexpr size_t kNextTrack = 0x01;
constexpr size_t kNextSector = 0x02;

// A catalog sector's seven entries.
constexpr size_t kFirstEntry = 0x0B;
constexpr size_t kEntryBytes = 0x23;
constexpr int kEntriesPerSector = 7;
constexpr size_t kEntryListTrack = 0x00;
constexpr size_t kEntryListSector = 0x01;
constexpr size_t kEntryType = 0x02;
constexpr size_t kEntryName = 0x03;
constexpr size_t kNameBytes = 30;
constexpr size_t kEntryCountLow = 0x21;
constexpr size_t kEntryCountHigh = 0x22;
// An entry never used has track 0; a deleted file's has 0xFF, its list's
// track moved into the last byte of the name.
constexpr uint8_t kNeverUsed = 0x00;
constexpr uint8_t kDeleted = 0xFF;
constexpr size_t kDeletedListTrack = kEntryName + kNameBytes - 1;
constexpr uint8_t kLockedBit = 0x80;

// A track/sector list: the file sector its first pair stands for, then 122
// pairs; a pair on track 0 is a sector never written (a sparse file's hole).
constexpr size_t kListOffsetLow = 0x05;
constexpr size_t kListOffsetHigh = 0x06;
constexpr size_t kFirstPair = 0x0C;
constexpr int kPairsPerList = 122;

using Entry = std::array<uint8_t, kEntryBytes>;

struct PendingEntry {
    Entry bytes;
    SectorRef where;
};

int word(std::span<const uint8_t> bytes, size_t low, size_t high) {
    return bytes[low] | bytes[high] << 8;
}

class DosWalk : CatalogWalk {
public:
    DosWalk(const SectorView& view, Catalog& out) : CatalogWalk(view, out) {}

    bool read() {
        if (!view_.contains(kVtoc.track, kVtoc.sector)) return false;
        const SectorRef usual{kVtoc.track, view_.sectorsPerTrack() - 1};
        std::optional<SectorRef> start;
        const auto vtoc = view_.known(kVtoc.track, kVtoc.sector);
        if (!vtoc.empty()) {
            if (!isVtoc(vtoc)) return false;
            out_.kind = FileSystemKind::Dos33;
            out_.volume = vtoc[kVtocVolume];
            addSystem(kVtoc, SystemRole::Vtoc);
            const SectorRef first{vtoc[kVtocCatalogTrack], vtoc[kVtocCatalogSector]};
            if (usable(first, Place::ofSector(kVtoc), -1, false)) {
                start = first;
            } else if (looksLikeCatalog(usual)) {
                problem(Problem::Kind::CatalogResumed, Place::ofSector(kVtoc),
                        Place::ofSector(usual));
                start = usual;
            }
        } else {
            // Without the VTOC, a catalog sector where DOS puts the first
            // one, holding at least one entry, still tells a DOS disk.
            if (!looksLikeCatalog(usual) || !holdsAnEntry(usual)) return false;
            out_.kind = FileSystemKind::Dos33;
            addSystem(kVtoc, SystemRole::Vtoc);
            problem(Problem::Kind::VtocUnknown, Place::ofSector(kVtoc));
            start = usual;
        }
        if (start) walkCatalog(*start);
        // The files stand in catalog order; the live ones are walked first,
        // so that what they hold is known before a deleted file is looked
        // at: a sector they hold is no longer the deleted file's.
        out_.files.resize(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].bytes[kEntryListTrack] != kDeleted) walkFile(entries_[i], i, nullptr);
        SectorSet taken(view_);
        for (const FileEntry& f : out_.files)
            if (!f.deleted)
                for (SectorRef s : f.sectors) taken.add(s);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].bytes[kEntryListTrack] == kDeleted) walkFile(entries_[i], i, &taken);
        return true;
    }

private:
    bool isVtoc(std::span<const uint8_t> b) const {
        return b[kVtocSectors] == view_.sectorsPerTrack() && b[kVtocBytesLow] == 0x00 &&
               b[kVtocBytesHigh] == 0x01 && b[kVtocTracks] > kVtoc.track &&
               b[kVtocTracks] <= kMostTracks;
    }

    // A sector that may be read as a file's list or a catalog sector: one
    // the disk has, and not one the file system keeps (unless that is what
    // is looked for). Named as a problem of `file` when it is not.
    bool usable(SectorRef s, Place from, int file, bool quiet) {
        if (!view_.contains(s.track, s.sector) || s.track == 0) {
            if (!quiet) problem(Problem::Kind::PointerOutOfRange, from, Place::ofSector(s), file);
            return false;
        }
        if (isSystem(s)) {
            if (!quiet) problem(Problem::Kind::PointsAtSystem, from, Place::ofSector(s), file);
            return false;
        }
        return true;
    }

    // What a catalog sector holds: a next pointer on the disk (or none), and
    // seven entries each never used, or naming a list on the disk with a
    // name of DOS's characters (the high bit set).
    bool looksLikeCatalog(SectorRef s) const {
        const auto b = view_.known(s.track, s.sector);
        if (b.empty()) return false;
        if (b[kNextTrack] != 0 && !view_.contains(b[kNextTrack], b[kNextSector])) return false;
        for (int i = 0; i < kEntriesPerSector; ++i) {
            const auto e = b.subspan(kFirstEntry + i * kEntryBytes, kEntryBytes);
            if (e[kEntryListTrack] == kNeverUsed) continue;
            const bool deleted = e[kEntryListTrack] == kDeleted;
            const int track = deleted ? e[kDeletedListTrack] : e[kEntryListTrack];
            if (!view_.contains(track, e[kEntryListSector])) return false;
            for (size_t n = 0; n < kNameBytes - (deleted ? 1 : 0); ++n)
                if (e[kEntryName + n] < 0x80) return false;
        }
        return true;
    }

    bool holdsAnEntry(SectorRef s) const {
        const auto b = view_.known(s.track, s.sector);
        for (int i = 0; i < kEntriesPerSector; ++i)
            if (b[kFirstEntry + i * kEntryBytes + kEntryListTrack] != kNeverUsed) return true;
        return false;
    }

    void walkCatalog(SectorRef start) {
        SectorSet passed(view_);
        SectorRef at = start;
        Place from = Place::ofSector(kVtoc);
        for (;;) {
            if (!passed.add(at)) {
                problem(Problem::Kind::Loop, from, Place::ofSector(at));
                return;
            }
            if (isSystem(at)) {
                problem(Problem::Kind::PointsAtSystem, from, Place::ofSector(at));
                return;
            }
            addSystem(at, SystemRole::Catalog);
            const auto b = view_.known(at.track, at.sector);
            if (b.empty()) {
                problem(Problem::Kind::CatalogUnknown, Place::ofSector(at));
                // DOS lays its catalog out down the track, each sector
                // pointing at the one below: the next is looked for there,
                // and taken only when it holds what a catalog sector holds.
                const SectorRef below{at.track, at.sector - 1};
                if (below.sector < 1 || passed.has(below) || !looksLikeCatalog(below)) return;
                problem(Problem::Kind::CatalogResumed, Place::ofSector(at), Place::ofSector(below));
                from = Place::ofSector(at);
                at = below;
                continue;
            }
            for (int i = 0; i < kEntriesPerSector; ++i) {
                PendingEntry e{{}, at};
                std::copy_n(b.begin() + kFirstEntry + i * kEntryBytes, kEntryBytes,
                            e.bytes.begin());
                if (e.bytes[kEntryListTrack] != kNeverUsed) entries_.push_back(e);
            }
            const SectorRef next{b[kNextTrack], b[kNextSector]};
            if (next.track == 0) return;
            if (!view_.contains(next.track, next.sector)) {
                problem(Problem::Kind::PointerOutOfRange, Place::ofSector(at),
                        Place::ofSector(next));
                return;
            }
            from = Place::ofSector(at);
            at = next;
        }
    }

    // The file of entry `at`: its lists and the sectors they name. A deleted
    // file's are looked for quietly (its lists may long since hold other
    // things, which is no fault of the disk), and what live files hold
    // (`taken`) is no longer its.
    void walkFile(const PendingEntry& e, size_t at, const SectorSet* taken) {
        const bool deleted = taken != nullptr;
        const int index = static_cast<int>(at);
        FileEntry& f = out_.files[at];
        f.name.assign(e.bytes.begin() + kEntryName, e.bytes.begin() + kEntryName + kNameBytes);
        f.type = e.bytes[kEntryType] & ~kLockedBit;
        f.locked = (e.bytes[kEntryType] & kLockedBit) != 0;
        f.deleted = deleted;
        f.count = word(e.bytes, kEntryCountLow, kEntryCountHigh);
        f.entry = Place::ofSector(e.where);
        if (!deleted && f.count > view_.sectorCount())
            problem(Problem::Kind::LongerThanDisk, f.entry, {}, index, f.count);

        const SectorRef first{deleted ? e.bytes[kDeletedListTrack] : e.bytes[kEntryListTrack],
                              e.bytes[kEntryListSector]};
        bool lost = false, damaged = false;
        SectorSet mine(view_);
        auto note = [&](Problem::Kind kind, Place at, Place target = {}, int expected = 0,
                        int got = 0) {
            if (!deleted) problem(kind, at, target, index, expected, got);
        };
        // A sector of the file found: kept, and counted unknown or taken.
        auto found = [&](SectorRef s) {
            const bool gone = deleted && taken->has(s);
            if (gone || !known(s)) {
                damaged = true;
                if (!gone) f.unknown.push_back(s);
                if (!deleted) f.sectors.push_back(s);
                return false;
            }
            f.sectors.push_back(s);
            return true;
        };

        if (!usable(first, f.entry, index, deleted)) {
            lost = true;
        } else {
            Place from = f.entry;
            SectorRef at = first;
            for (int list = 0;; ++list) {
                if (!mine.add(at)) {
                    note(Problem::Kind::Loop, from, Place::ofSector(at));
                    damaged = true;
                    break;
                }
                if (!found(at)) {
                    note(Problem::Kind::ListUnknown, Place::ofSector(at));
                    (list == 0 ? lost : damaged) = true;
                    break;
                }
                const auto b = view_.known(at.track, at.sector);
                const int offset = word(b, kListOffsetLow, kListOffsetHigh);
                if (offset != list * kPairsPerList)
                    note(Problem::Kind::ListOffset, Place::ofSector(at), {}, list * kPairsPerList,
                         offset);
                for (int p = 0; p < kPairsPerList; ++p) {
                    const SectorRef s{b[kFirstPair + 2 * p], b[kFirstPair + 2 * p + 1]};
                    if (s.track == 0) continue;
                    if (!usable(s, Place::ofSector(at), index, deleted)) {
                        damaged = true;
                    } else if (!mine.add(s)) {
                        note(Problem::Kind::ListedTwice, Place::ofSector(at), Place::ofSector(s));
                        damaged = true;
                    } else {
                        found(s);
                    }
                }
                const SectorRef next{b[kNextTrack], b[kNextSector]};
                if (next.track == 0) break;
                if (!usable(next, Place::ofSector(at), index, deleted)) {
                    damaged = true;
                    break;
                }
                from = Place::ofSector(at);
                at = next;
            }
        }
        f.state = lost ? FileState::Lost : damaged ? FileState::Damaged : FileState::Whole;
        if (deleted) {
            f.remaining = lost ? 0 : static_cast<int>(f.sectors.size());
            if (lost) f.sectors.clear();
        } else if (f.state == FileState::Whole && f.count <= view_.sectorCount() &&
                   f.count != static_cast<int>(f.sectors.size())) {
            problem(Problem::Kind::CountDiffers, f.entry, {}, index, f.count,
                    static_cast<int>(f.sectors.size()));
        }
    }

    std::vector<PendingEntry> entries_;
};

}  // namespace

bool readDosCatalog(const SectorView& view, Catalog& out) {
    return DosWalk(view, out).read();
}

}  // namespace fs
