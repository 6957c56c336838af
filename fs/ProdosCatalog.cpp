// ProDOS: 512-byte blocks, eight a track. Block 2 is the key block of the
// volume directory, whose blocks are chained by their first four bytes (the
// block before, the block after) and hold entries of a length the header
// gives. An entry's storage type says how its blocks are found from its key
// block: a seedling's key block is its one data block, a sapling's an index
// of up to 256 data blocks, a tree's a master index of up to 128 indexes; a
// subdirectory's key block begins a directory like the volume's.
#include <algorithm>
#include <array>
#include <optional>

#include "formats/SectorOrder.h"
#include "fs/CatalogWalk.h"

namespace fs {

namespace {

constexpr int kBlockBytes = 512;
constexpr int kBlocksPerTrack = 8;
constexpr int kVolumeDirectoryKey = 2;

// A directory block: the blocks before and after it in the directory, then
// the entries.
constexpr size_t kPreviousBlock = 0x00;
constexpr size_t kNextBlock = 0x02;
constexpr size_t kFirstEntry = 0x04;

// Within an entry, a file's or a header's.
constexpr size_t kStorageAndNameLength = 0x00;
constexpr size_t kName = 0x01;
constexpr size_t kFileType = 0x10;
constexpr size_t kKeyPointer = 0x11;
constexpr size_t kBlocksUsed = 0x13;
constexpr size_t kEndOfFile = 0x15;
constexpr size_t kAccess = 0x1E;
constexpr uint8_t kWriteEnabled = 0x02;
// Within a header.
constexpr size_t kEntryLength = 0x1F;
constexpr size_t kEntriesPerBlock = 0x20;
constexpr size_t kFileCount = 0x21;
constexpr size_t kBitmapPointer = 0x23;  // the volume's
constexpr size_t kTotalBlocks = 0x25;    // the volume's
// The entry length every ProDOS writes; a longer one is taken too.
constexpr int kShortestEntry = 0x27;

// Storage types, the high nibble of an entry's first byte.
constexpr int kSeedling = 0x1;
constexpr int kSapling = 0x2;
constexpr int kTree = 0x3;
constexpr int kPascalArea = 0x4;
constexpr int kForked = 0x5;
constexpr int kSubdirectory = 0xD;
constexpr int kSubdirectoryHeader = 0xE;
constexpr int kVolumeHeader = 0xF;

// An index block holds a block number's low bytes in its first half and the
// high bytes in its second; a master index uses the first 128 of each.
constexpr int kIndexPointers = 256;
constexpr int kMasterPointers = 128;
// A forked file's key block: the data fork's storage type, key block,
// blocks used and end of file at 0, the resource fork's at 256.
constexpr size_t kForkEntries[] = {0x000, 0x100};
constexpr size_t kForkKey = 0x01;

// One bitmap block maps 4096 blocks.
constexpr int kBlocksPerBitmapBlock = 4096;

using Block = std::array<uint8_t, kBlockBytes>;

int word(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

int indexPointer(const Block& index, int i) {
    return index[i] | index[kIndexPointers + i] << 8;
}

class ProdosWalk : CatalogWalk {
public:
    ProdosWalk(const SectorView& view, Catalog& out)
        : CatalogWalk(view, out), blocks_(view.tracks() * kBlocksPerTrack) {}

    bool read() {
        if (view_.sectorsPerTrack() != formats::kSectorsPerTrack || blocks_ <= kVolumeDirectoryKey)
            return false;
        Block key;
        if (!readBlock(kVolumeDirectoryKey, key) || !isVolumeHeader(key)) return false;
        const auto header = std::span<const uint8_t>(key).subspan(kFirstEntry);
        out_.kind = FileSystemKind::Prodos;
        out_.volumeName.assign(header.begin() + kName, header.begin() + kName + (header[0] & 0x0F));
        const int total = word(header, kTotalBlocks);
        limit_ = std::min(total, blocks_);
        if (total > blocks_)
            problem(Problem::Kind::VolumeLarger, Place::ofBlock(kVolumeDirectoryKey), {}, -1,
                    total);
        visited_.assign(static_cast<size_t>(blocks_), false);
        for (int b : {0, 1}) addSystemBlock(b, SystemRole::BootBlocks);
        const int bitmap = word(header, kBitmapPointer);
        const int bitmapBlocks = (total + kBlocksPerBitmapBlock - 1) / kBlocksPerBitmapBlock;
        if (bitmap < 2 || bitmap + bitmapBlocks > limit_)
            problem(Problem::Kind::PointerOutOfRange, Place::ofBlock(kVolumeDirectoryKey),
                    Place::ofBlock(bitmap));
        else
            for (int b = bitmap; b < bitmap + bitmapBlocks; ++b)
                addSystemBlock(b, SystemRole::Bitmap);
        walkDirectory(kVolumeDirectoryKey, {}, -1, Place::ofBlock(kVolumeDirectoryKey));
        return true;
    }

private:
    // What the file walks keep of one file: which of its blocks were met.
    struct FileWalk {
        int index;
        std::vector<bool> blocks;
        bool lost = false;
        bool damaged = false;
        int found = 0;
    };

    FileEntry& file(const FileWalk& w) { return out_.files[static_cast<size_t>(w.index)]; }

    bool readBlock(int block, Block& into) const {
        const auto halves = blockSectors(block);
        for (int h = 0; h < 2; ++h) {
            const auto bytes = view_.known(halves[h].track, halves[h].sector);
            if (bytes.empty()) return false;
            std::copy(bytes.begin(), bytes.end(), into.begin() + h * kSectorBytes);
        }
        return true;
    }

    void addSystemBlock(int block, SystemRole role) {
        for (SectorRef s : blockSectors(block)) addSystem(s, role);
    }
    bool isSystemBlock(int block) const {
        const auto halves = blockSectors(block);
        return isSystem(halves[0]) || isSystem(halves[1]);
    }

    static bool isName(std::span<const uint8_t> name) {
        if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
        return std::all_of(name.begin(), name.end(), [](uint8_t c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        });
    }

    // A header's entry length and count fit a block, as ProDOS writes them.
    static bool entriesFit(std::span<const uint8_t> header) {
        const int length = header[kEntryLength], perBlock = header[kEntriesPerBlock];
        return length >= kShortestEntry && perBlock >= 1 &&
               kFirstEntry + size_t(length) * perBlock <= kBlockBytes;
    }

    bool isVolumeHeader(const Block& key) const {
        const auto header = std::span<const uint8_t>(key).subspan(kFirstEntry);
        return word(key, kPreviousBlock) == 0 && header[0] >> 4 == kVolumeHeader &&
               isName(header.subspan(kName, header[0] & 0x0F)) && entriesFit(header) &&
               word(header, kTotalBlocks) > kVolumeDirectoryKey;
    }

    // A block of a file met through a pointer in block `from`: checked,
    // counted and kept, its bytes given when it is wanted and known. A key
    // block that cannot be had loses the file; another damages it.
    std::optional<Block> fileBlock(FileWalk& w, int block, int from, bool isKey, bool isList) {
        auto fail = [&] {
            (isKey ? w.lost : w.damaged) = true;
            return std::nullopt;
        };
        if (block >= limit_ || block < 0) {
            problem(Problem::Kind::PointerOutOfRange, Place::ofBlock(from), Place::ofBlock(block),
                    w.index);
            return fail();
        }
        if (isSystemBlock(block)) {
            problem(Problem::Kind::PointsAtSystem, Place::ofBlock(from), Place::ofBlock(block),
                    w.index);
            return fail();
        }
        if (w.blocks[block]) {
            problem(Problem::Kind::ListedTwice, Place::ofBlock(from), Place::ofBlock(block),
                    w.index);
            return fail();
        }
        w.blocks[block] = true;
        ++w.found;
        FileEntry& f = file(w);
        bool whole = true;
        for (SectorRef s : blockSectors(block)) {
            f.sectors.push_back(s);
            if (!known(s)) {
                f.unknown.push_back(s);
                whole = false;
            }
        }
        if (!whole) {
            f.unknownBlocks.push_back(block);
            if (isList) problem(Problem::Kind::ListUnknown, Place::ofBlock(block), {}, w.index);
            return isKey || isList ? fail() : (w.damaged = true, std::nullopt);
        }
        Block bytes;
        readBlock(block, bytes);
        return bytes;
    }

    // A seedling, sapling or tree from its key block; `ownKey` when that
    // is the file's key block (a fork's is not: the fork is lost, not the
    // file).
    void walkFork(FileWalk& w, int storage, int key, int from, bool ownKey) {
        switch (storage) {
            case kSeedling:
                fileBlock(w, key, from, ownKey, false);
                return;
            case kSapling: {
                const auto index = fileBlock(w, key, from, ownKey, true);
                if (!index) return;
                for (int i = 0; i < kIndexPointers; ++i)
                    if (const int p = indexPointer(*index, i); p != 0)
                        fileBlock(w, p, key, false, false);
                return;
            }
            case kTree: {
                const auto master = fileBlock(w, key, from, ownKey, true);
                if (!master) return;
                for (int i = 0; i < kMasterPointers; ++i) {
                    const int p = indexPointer(*master, i);
                    if (p == 0) continue;
                    const auto index = fileBlock(w, p, key, false, true);
                    if (!index) continue;
                    for (int j = 0; j < kIndexPointers; ++j)
                        if (const int d = indexPointer(*index, j); d != 0)
                            fileBlock(w, d, p, false, false);
                }
                return;
            }
            default:
                problem(Problem::Kind::BadEntry, Place::ofBlock(from), {}, w.index);
                (ownKey ? w.lost : w.damaged) = true;
                return;
        }
    }

    // The directory whose key block is `key`: its blocks (for a
    // subdirectory, those of the file `dir`), then its entries.
    void walkDirectory(int key, const std::vector<uint8_t>& prefix, int dir, Place from) {
        std::optional<FileWalk> walk;
        if (dir >= 0) walk = FileWalk{dir, std::vector<bool>(static_cast<size_t>(blocks_))};
        std::vector<Block> chain;
        bool complete = false;
        int previous = 0;
        for (int at = key;;) {
            if (at == 0) {
                complete = true;
                break;
            }
            if (at >= limit_) {
                problem(Problem::Kind::PointerOutOfRange, from, Place::ofBlock(at), dir);
                if (walk) (chain.empty() ? walk->lost : walk->damaged) = true;
                break;
            }
            if (visited_[at]) {
                problem(Problem::Kind::Loop, from, Place::ofBlock(at), dir);
                if (walk) (chain.empty() ? walk->lost : walk->damaged) = true;
                break;
            }
            visited_[at] = true;
            std::optional<Block> bytes;
            if (walk) {
                bytes = fileBlock(*walk, at, from.block, chain.empty(), true);
            } else {
                addSystemBlock(at, SystemRole::VolumeDirectory);
                Block b;
                if (readBlock(at, b))
                    bytes = b;
                else
                    problem(Problem::Kind::CatalogUnknown, Place::ofBlock(at));
            }
            if (!bytes) break;
            if (word(*bytes, kPreviousBlock) != previous)
                problem(Problem::Kind::BadDirectory, Place::ofBlock(at), {}, dir);
            chain.push_back(*bytes);
            previous = at;
            from = Place::ofBlock(at);
            at = word(*bytes, kNextBlock);
        }
        auto settle = [&] {
            if (!walk) return;
            FileEntry& f = file(*walk);
            f.state = walk->lost      ? FileState::Lost
                      : walk->damaged ? FileState::Damaged
                                      : FileState::Whole;
        };
        if (chain.empty()) return settle();

        const auto header = std::span<const uint8_t>(chain[0]).subspan(kFirstEntry);
        const int headerType = dir >= 0 ? kSubdirectoryHeader : kVolumeHeader;
        if (header[0] >> 4 != headerType || !entriesFit(header)) {
            problem(Problem::Kind::BadDirectory, Place::ofBlock(key), {}, dir);
            if (walk) walk->damaged = true;
            return settle();
        }
        settle();
        if (walk) countCheck(*walk);
        const int length = header[kEntryLength], perBlock = header[kEntriesPerBlock];
        int entries = 0;
        int blockNumber = key;
        for (size_t c = 0; c < chain.size(); ++c) {
            for (int i = c == 0 ? 1 : 0; i < perBlock; ++i) {
                const auto e = std::span<const uint8_t>(chain[c]).subspan(
                    kFirstEntry + size_t(i) * length, kShortestEntry);
                if (e[kStorageAndNameLength] >> 4 == 0) continue;
                ++entries;
                entry(e, prefix, blockNumber);
            }
            if (c + 1 < chain.size()) blockNumber = word(chain[c], kNextBlock);
        }
        if (complete && entries != word(header, kFileCount))
            problem(Problem::Kind::FileCountDiffers, Place::ofBlock(key), {}, dir,
                    word(header, kFileCount), entries);
    }

    void countCheck(FileWalk& w) {
        FileEntry& f = file(w);
        if (f.state == FileState::Whole && f.count != w.found)
            problem(Problem::Kind::CountDiffers, f.entry, {}, w.index, f.count, w.found);
    }

    void entry(std::span<const uint8_t> e, const std::vector<uint8_t>& prefix, int block) {
        const int storage = e[kStorageAndNameLength] >> 4;
        const int index = static_cast<int>(out_.files.size());
        {
            FileEntry& f = out_.files.emplace_back();
            f.name = prefix;
            f.name.insert(f.name.end(), e.begin() + kName,
                          e.begin() + kName + (e[kStorageAndNameLength] & 0x0F));
            f.type = e[kFileType];
            f.locked = (e[kAccess] & kWriteEnabled) == 0;
            f.count = word(e, kBlocksUsed);
            f.eof = uint32_t{e[kEndOfFile]} | uint32_t{e[kEndOfFile + 1]} << 8 |
                    uint32_t{e[kEndOfFile + 2]} << 16;
            f.entry = Place::ofBlock(block);
        }
        const int key = word(e, kKeyPointer);
        if (storage == kSubdirectory) {
            std::vector<uint8_t> inner = out_.files[index].name;
            inner.push_back('/');
            walkDirectory(key, inner, index, Place::ofBlock(block));
            return;
        }
        FileWalk w{index, std::vector<bool>(static_cast<size_t>(blocks_))};
        switch (storage) {
            case kSeedling:
            case kSapling:
            case kTree:
                walkFork(w, storage, key, block, true);
                break;
            case kForked: {
                const auto forks = fileBlock(w, key, block, true, true);
                if (!forks) break;
                for (size_t at : kForkEntries) {
                    const auto fork = std::span<const uint8_t>(*forks).subspan(at);
                    walkFork(w, fork[0] & 0x0F, word(fork, kForkKey), key, false);
                }
                break;
            }
            case kPascalArea: {
                // A Pascal area is a run of blocks from its key block on.
                const int end = key + out_.files[index].count;
                for (int b = key; b < std::min(end, limit_) && !w.lost; ++b)
                    fileBlock(w, b, block, b == key, false);
                if (end > limit_) {
                    problem(Problem::Kind::PointerOutOfRange, Place::ofBlock(block),
                            Place::ofBlock(end - 1), index);
                    w.damaged = true;
                }
                break;
            }
            default:
                problem(Problem::Kind::BadEntry, Place::ofBlock(block), {}, index);
                w.lost = true;
                break;
        }
        FileEntry& f = file(w);
        f.state = w.lost ? FileState::Lost : w.damaged ? FileState::Damaged : FileState::Whole;
        countCheck(w);
    }

    int blocks_;
    int limit_ = 0;
    // The directory blocks met so far, whichever directory they belong to:
    // a subdirectory that leads back into one is not walked twice.
    std::vector<bool> visited_;
};

}  // namespace

std::array<SectorRef, 2> blockSectors(int block) {
    const int track = block / kBlocksPerTrack;
    const int first = 2 * (block % kBlocksPerTrack);
    auto dosLogical = [](int place) {
        return static_cast<int>(formats::kDosLogicalOfPhysical[formats::kPhysicalOfProdos[place]]);
    };
    return {SectorRef{track, dosLogical(first)}, SectorRef{track, dosLogical(first + 1)}};
}

bool readProdosCatalog(const SectorView& view, Catalog& out) {
    return ProdosWalk(view, out).read();
}

}  // namespace fs
