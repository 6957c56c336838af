// The catalog of a diskette, read from a sector view: which file system it
// holds, its volume, its files with every sector of each (the lists that
// name the sectors included), and what was found wrong on the way.
//
// Nothing on the disk is trusted before it is checked: a pointer to a track,
// sector or block the disk lacks, a chain that comes back to where it was,
// a list that names a sector of the file system itself, a catalog sector
// that is not known: each is named as a problem, and the walk goes on where
// it safely can. Every walk visits a sector at most once, so a catalog costs
// at most a pass over the disk whatever it holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/SectorView.h"

namespace fs {

enum class FileSystemKind : uint8_t {
    None,    // no file system known
    Dos33,   // DOS 3.3, and the Agat's DOS, which writes its catalogs the same way
    Prodos,  // ProDOS
};

// A place a problem names: a sector, or for ProDOS a block.
struct Place {
    int track = -1;  // a sector when >= 0
    int sector = -1;
    int block = -1;  // a block when >= 0
    static Place ofSector(SectorRef s) { return {s.track, s.sector, -1}; }
    static Place ofBlock(int b) { return {-1, -1, b}; }
    bool named() const { return track >= 0 || block >= 0; }
};

struct Problem {
    enum class Kind : uint8_t {
        VtocUnknown,        // the VTOC is not known: the catalog was looked for where DOS puts it
        CatalogUnknown,     // a sector or block of a catalog or directory is not known
        CatalogResumed,     // after it, the walk went on at `target`, where DOS puts the next
        ListUnknown,        // a file's list of sectors (T/S list, index or key block) is not known
        PointerOutOfRange,  // a pointer to `target`, a track, sector or block the disk lacks
        PointsAtSystem,     // a file's list names `target`, a sector the file system keeps
        Loop,               // a chain comes back to `target`, which it passed before
        ListedTwice,        // a file's lists name `target` a second time
        SectorShared,       // `at` is a sector of two files (`file` the later)
        ListOffset,         // a T/S list says it starts at file sector `found`, not `expected`
        CountDiffers,       // an entry gives `expected` sectors or blocks, `found` were found
        FileCountDiffers,   // a directory's header counts `expected` entries, `found` were found
        LongerThanDisk,     // an entry gives more sectors or blocks (`expected`) than the disk has
        BadDirectory,       // a directory block whose header or back pointer is not a directory's
        BadEntry,           // an entry of a storage type no ProDOS file has
        VolumeLarger,       // the volume counts `expected` blocks, more than the image holds
    };
    Kind kind;
    Place at;       // where the problem lies (the sector holding a bad pointer)
    Place target;   // what a pointer named
    int file = -1;  // the file it belongs to (an index into Catalog::files), or none
    int expected = 0;
    int found = 0;
};

// Whether a problem is one a sound file system of its kind never has, as
// against one a read or a short image leaves (a sector not known). A
// catalog with none of the first kind holds together.
bool isStructural(Problem::Kind kind);

enum class FileState : uint8_t {
    Whole,    // every sector of it is known
    Damaged,  // some are not, or some could not be found (listed in `unknown`)
    Lost,     // its own list is not known or not usable: what it holds cannot be found
};

struct FileEntry {
    // DOS: the 30 bytes of the entry's name as they stand; ProDOS: the path
    // under the volume, its directories' names and its own joined by '/'.
    std::vector<uint8_t> name;
    // DOS: the type byte without the lock bit; ProDOS: the file type.
    uint8_t type = 0;
    bool locked = false;
    bool deleted = false;  // DOS: an entry of a deleted file
    int count = 0;         // DOS: the sectors its entry gives; ProDOS: its blocks used
    uint32_t eof = 0;      // ProDOS: its end of file, in bytes
    // Every sector found to be the file's, its lists and index blocks first
    // where they are met; of a deleted file those still there.
    std::vector<SectorRef> sectors;
    // Those of its sectors that are not known, a list that is not included,
    // in track and sector order.
    std::vector<SectorRef> unknown;
    // ProDOS: the blocks among them, each once, in order.
    std::vector<int> unknownBlocks;
    FileState state = FileState::Whole;
    // A deleted file: its sectors that are known and that no file now holds.
    int remaining = 0;
    Place entry;  // the sector or block that holds its entry
};

// What the file system keeps for itself, outside every file.
enum class SystemRole : uint8_t { Vtoc, Catalog, BootBlocks, VolumeDirectory, Bitmap };

struct SystemSector {
    SectorRef sector;
    SystemRole role;
};

struct Catalog {
    FileSystemKind kind = FileSystemKind::None;
    int tracks = 0;
    int sectorsPerTrack = 0;
    int volume = 0;                   // DOS: the volume number (0 when the VTOC is not known)
    std::vector<uint8_t> volumeName;  // ProDOS
    std::vector<FileEntry> files;     // in catalog order; a directory before what it holds
    std::vector<Problem> problems;
    // Problems past the first few of a file or the many of a disk: counted,
    // not named.
    int problemsLeftOut = 0;
    std::vector<SystemSector> system;

    bool found() const { return kind != FileSystemKind::None; }
    // Found, and without a problem that only a wrong reading of the disk
    // (sectors in another order) or a damaged catalog gives.
    bool holdsTogether() const;
};

// The catalog on the view: ProDOS when block 2 holds a volume directory,
// else DOS when track 17 sector 0 holds a VTOC (or, when that sector is not
// known, the track's last sector holds what a catalog sector holds), else
// none.
Catalog readCatalog(const SectorView& view);

// The two sectors of a ProDOS block on a 16-sector view: block b is on track
// b / 8, and its halves are the sectors that ProDOS order puts at places
// 2 (b % 8) and 2 (b % 8) + 1 of the track.
std::array<SectorRef, 2> blockSectors(int block);

struct CatalogSummary {
    int whole = 0;
    int damaged = 0;
    int lost = 0;
    int deleted = 0;
    int outsideFiles = 0;         // sectors no file holds (the file system's own included)
    int outsideFilesUnknown = 0;  // of them, those not known
};

CatalogSummary summarize(const Catalog& catalog, const SectorView& view);

// For each sector of the view (by SectorView::index), the files (indices
// into Catalog::files) that hold it; deleted files hold none.
std::vector<std::vector<int>> sectorOwners(const Catalog& catalog, int sectorCount);

// For each sector of the view, the file system's own role in it, if any.
std::vector<std::optional<SystemRole>> systemRoles(const Catalog& catalog, int sectorCount);

// Names a script reads in the run report: "dos33", "dos32" (DOS on 13
// sectors a track), "prodos", "none".
std::string_view kindName(const Catalog& catalog);
std::string_view problemName(Problem::Kind kind);
std::string_view stateName(FileState state);
std::string_view roleName(SystemRole role);

}  // namespace fs
