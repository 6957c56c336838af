// Diskettes with a file system on them, written byte by byte as the
// formats lay their volumes out, for the tests of the file view: a DOS 3.3
// volume (VTOC, catalog sectors, track/sector lists) and a ProDOS volume
// (volume directory, subdirectories, seedling, sapling and tree files, the
// bitmap). Both are DOS-order sector images of 35 tracks. Nothing here uses
// the code under test: the offsets are those of the formats' references.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

constexpr int kFixtureTracks = 35;
constexpr int kFixtureSectors = 16;
constexpr size_t kFixtureImageBytes = size_t{kFixtureTracks} * kFixtureSectors * 256;

struct TS {
    int track;
    int sector;
};

// A DOS name's bytes: ASCII with the high bit set, and the Cyrillic capitals
// of the Agat's set (E0-FF: Ю А Б Ц Д Е Ф Г Х И Й К Л М Н О П Я Р С Т У Ж В
// Ь Ы З Ш Э Щ Ч Ъ), padded with blanks (A0) to 30 bytes.
inline std::vector<uint8_t> agatName(std::u32string_view text) {
    static constexpr std::u32string_view kCyrillic = U"ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";
    std::vector<uint8_t> bytes;
    for (char32_t c : text) {
        const size_t at = kCyrillic.find(c);
        bytes.push_back(at != std::u32string_view::npos ? static_cast<uint8_t>(0xE0 + at)
                                                        : static_cast<uint8_t>(c | 0x80));
    }
    bytes.resize(30, 0xA0);
    return bytes;
}

// A DOS 3.3 volume as INIT leaves it: the VTOC at track 17 sector 0, the
// catalog in sectors 15 down to 1 of track 17, each pointing at the next,
// the rest of the disk free but tracks 0 to 2 (DOS) and 17.
class DosVolume {
public:
    explicit DosVolume(uint8_t volume = 254, int sectorsPerTrack = kFixtureSectors)
        : spt_(sectorsPerTrack), image_(size_t{kFixtureTracks} * sectorsPerTrack * 256, 0) {
        uint8_t* v = sector(17, 0);
        v[0x01] = 17;  // first catalog sector
        v[0x02] = static_cast<uint8_t>(spt_ - 1);
        v[0x03] = 3;  // DOS release
        v[0x06] = volume;
        v[0x27] = 122;  // pairs a track/sector list
        v[0x30] = 17;   // last track allocated, and the direction
        v[0x31] = 1;
        v[0x34] = kFixtureTracks;
        v[0x35] = static_cast<uint8_t>(spt_);
        v[0x36] = 0x00;  // 256 bytes a sector
        v[0x37] = 0x01;
        for (int t = 3; t < kFixtureTracks; ++t)
            if (t != 17)
                for (int s = 0; s < spt_; ++s) setFree(t, s, true);
        for (int s = spt_ - 1; s >= 1; --s) {
            uint8_t* c = sector(17, s);
            c[0x01] = s > 1 ? 17 : 0;
            c[0x02] = static_cast<uint8_t>(s > 1 ? s - 1 : 0);
        }
    }

    uint8_t* sector(int track, int sector) {
        return &image_[(size_t(track) * spt_ + sector) * 256];
    }
    std::vector<uint8_t>& image() { return image_; }

    // A file: its track/sector lists in `lists` (122 pairs each, chained,
    // each with its offset), the data sectors in `data` in file order (a
    // track of 0 is a hole), its entry in the next slot of the catalog; the
    // count the entry gives is the lists and the data sectors, unless given.
    // Returns where its entry is: the catalog sector and the slot.
    std::pair<TS, int> addFile(const std::vector<uint8_t>& name, uint8_t type,
                               std::vector<TS> lists, std::vector<TS> data, bool locked = false,
                               int count = -1) {
        for (size_t l = 0; l < lists.size(); ++l) {
            uint8_t* list = sector(lists[l].track, lists[l].sector);
            std::fill_n(list, 256, 0);
            if (l + 1 < lists.size()) {
                list[0x01] = static_cast<uint8_t>(lists[l + 1].track);
                list[0x02] = static_cast<uint8_t>(lists[l + 1].sector);
            }
            const int offset = static_cast<int>(l) * 122;
            list[0x05] = static_cast<uint8_t>(offset & 0xFF);
            list[0x06] = static_cast<uint8_t>(offset >> 8);
            for (int p = 0; p < 122 && offset + p < static_cast<int>(data.size()); ++p) {
                list[0x0C + 2 * p] = static_cast<uint8_t>(data[offset + p].track);
                list[0x0D + 2 * p] = static_cast<uint8_t>(data[offset + p].sector);
            }
            setFree(lists[l].track, lists[l].sector, false);
        }
        int used = static_cast<int>(lists.size());
        for (const TS& d : data)
            if (d.track != 0) {
                setFree(d.track, d.sector, false);
                ++used;
            }
        const auto [where, slot] = nextSlot();
        uint8_t* e = sector(where.track, where.sector) + 0x0B + 0x23 * slot;
        e[0x00] = static_cast<uint8_t>(lists[0].track);
        e[0x01] = static_cast<uint8_t>(lists[0].sector);
        e[0x02] = static_cast<uint8_t>(type | (locked ? 0x80 : 0));
        std::copy(name.begin(), name.end(), e + 0x03);
        const int sectors = count >= 0 ? count : used;
        e[0x21] = static_cast<uint8_t>(sectors & 0xFF);
        e[0x22] = static_cast<uint8_t>(sectors >> 8);
        ++files_;
        return {where, slot};
    }

    // Deletes a file as DOS does: its list's track moves to the name's last
    // byte, 0xFF takes its place, and its sectors are free again (their
    // bytes stay).
    void deleteFile(std::pair<TS, int> entry, const std::vector<TS>& sectors) {
        uint8_t* e = sector(entry.first.track, entry.first.sector) + 0x0B + 0x23 * entry.second;
        e[0x20] = e[0x00];
        e[0x00] = 0xFF;
        for (const TS& s : sectors) setFree(s.track, s.sector, true);
    }

private:
    // The VTOC's bitmap: four bytes a track from 0x38, sectors 15 to 8 in
    // the first byte's bits 7 to 0, 7 to 0 in the second's; a set bit is free.
    void setFree(int track, int s, bool free) {
        uint8_t& byte = sector(17, 0)[0x38 + 4 * track + (s >= 8 ? 0 : 1)];
        const uint8_t bit = static_cast<uint8_t>(1 << (s % 8));
        byte = free ? byte | bit : byte & ~bit;
    }
    std::pair<TS, int> nextSlot() const {
        const int catalogSector = spt_ - 1 - files_ / 7;
        return {TS{17, catalogSector}, files_ % 7};
    }

    int spt_;
    std::vector<uint8_t> image_;
    int files_ = 0;
};

// The two sectors (DOS logical) of each of the eight ProDOS blocks of a
// track, in block order: block 0 of the disk is track 0 sectors 0 and 14.
constexpr std::array<std::array<int, 2>, 8> kBlockHalves = {{
    {0, 14},
    {13, 12},
    {11, 10},
    {9, 8},
    {7, 6},
    {5, 4},
    {3, 2},
    {1, 15},
}};

// A ProDOS volume of 280 blocks: boot blocks 0 and 1, the volume directory
// in blocks 2 to 5, the bitmap in block 6.
class ProdosVolume {
public:
    static constexpr int kBlocks = 280;

    explicit ProdosVolume(std::string_view name) : image_(kFixtureImageBytes, 0) {
        directories_.push_back(Dir{{2, 3, 4, 5}});
        for (int b = 2; b <= 5; ++b) {
            Block blk = block(b);
            put16(blk, 0x00, b == 2 ? 0 : b - 1);
            put16(blk, 0x02, b == 5 ? 0 : b + 1);
        }
        Block key = block(2);
        header(key, 0xF, name);
        key.at(0x04 + 0x23) = 6;               // bitmap pointer
        key.at(0x04 + 0x25) = kBlocks & 0xFF;  // total blocks
        key.at(0x04 + 0x26) = kBlocks >> 8;
        for (int b = 7; b < kBlocks; ++b) setFree(b, true);
    }

    // 512 bytes of the image, in the two sectors the block lies in.
    class Block {
    public:
        Block(std::vector<uint8_t>& image, int block) {
            for (int h = 0; h < 2; ++h)
                halves_[h] =
                    &image[(size_t(block / 8) * kFixtureSectors + kBlockHalves[block % 8][h]) *
                           256];
        }
        uint8_t& at(int offset) { return halves_[offset / 256][offset % 256]; }

    private:
        std::array<uint8_t*, 2> halves_;
    };

    Block block(int b) { return Block(image_, b); }
    std::vector<uint8_t>& image() { return image_; }

    // A directory: the volume's is 0.
    using Directory = int;

    // An entry for a file; `blocksUsed` the blocks it takes, index blocks
    // included.
    void addFile(Directory dir, std::string_view name, int storage, uint8_t type, int key,
                 int blocksUsed, uint32_t eof, bool locked = false) {
        const auto [blk, offset] = nextEntry(dir);
        Block b = block(blk);
        b.at(offset) = static_cast<uint8_t>(storage << 4 | name.size());
        for (size_t i = 0; i < name.size(); ++i) b.at(offset + 1 + int(i)) = uint8_t(name[i]);
        b.at(offset + 0x10) = type;
        put16(b, offset + 0x11, key);
        put16(b, offset + 0x13, blocksUsed);
        b.at(offset + 0x15) = static_cast<uint8_t>(eof & 0xFF);
        b.at(offset + 0x16) = static_cast<uint8_t>(eof >> 8 & 0xFF);
        b.at(offset + 0x17) = static_cast<uint8_t>(eof >> 16 & 0xFF);
        b.at(offset + 0x1E) = locked ? 0x21 : 0xE3;            // access
        put16(b, offset + 0x25, directories_[dir].blocks[0]);  // header pointer
        Block head = block(directories_[dir].blocks[0]);
        put16(head, 0x04 + 0x21, ++directories_[dir].files);
    }

    // A seedling: one data block.
    void seedling(Directory dir, std::string_view name, int dataBlock, uint32_t eof) {
        addFile(dir, name, 1, 0x04, dataBlock, 1, eof);
        used(dataBlock);
    }
    // A sapling: an index block naming the data blocks (0 a hole).
    void sapling(Directory dir, std::string_view name, int indexBlock, const std::vector<int>& data,
                 uint32_t eof, bool locked = false) {
        writeIndex(indexBlock, data);
        addFile(dir, name, 2, 0x06, indexBlock, 1 + countUsed(data), eof, locked);
    }
    // A tree: a master index naming index blocks, each naming data blocks.
    void tree(Directory dir, std::string_view name, int masterBlock,
              const std::vector<std::pair<int, std::vector<int>>>& indexes, uint32_t eof) {
        std::vector<int> indexBlocks;
        int blocks = 1;
        for (const auto& [index, data] : indexes) {
            indexBlocks.push_back(index);
            if (index != 0) {
                writeIndex(index, data);
                blocks += 1 + countUsed(data);
            }
        }
        writeIndex(masterBlock, indexBlocks);
        addFile(dir, name, 3, 0x06, masterBlock, blocks, eof);
    }
    // A subdirectory in `blocks`, chained; its entry in `parent`.
    Directory subdirectory(Directory parent, std::string_view name, std::vector<int> blocks) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            Block b = block(blocks[i]);
            put16(b, 0x00, i == 0 ? 0 : blocks[i - 1]);
            put16(b, 0x02, i + 1 == blocks.size() ? 0 : blocks[i + 1]);
            used(blocks[i]);
        }
        addFile(parent, name, 0xD, 0x0F, blocks[0], static_cast<int>(blocks.size()),
                static_cast<uint32_t>(blocks.size() * 512));
        Block key = block(blocks[0]);
        header(key, 0xE, name);
        key.at(0x04 + 0x10) = 0x75;
        put16(key, 0x04 + 0x23, directories_[parent].blocks[0]);  // parent pointer
        directories_.push_back(Dir{blocks});
        return static_cast<Directory>(directories_.size() - 1);
    }

    static void put16(Block& b, int at, int value) {
        b.at(at) = static_cast<uint8_t>(value & 0xFF);
        b.at(at + 1) = static_cast<uint8_t>(value >> 8 & 0xFF);
    }

private:
    struct Dir {
        std::vector<int> blocks;
        int files = 0;  // entries, as the header counts them
        int used = 0;   // entry slots taken after the header
    };

    static int countUsed(const std::vector<int>& blocks) {
        return static_cast<int>(
            std::count_if(blocks.begin(), blocks.end(), [](int b) { return b != 0; }));
    }

    // A header entry: storage type and name, entry length 0x27, 13 a block.
    void header(Block& key, int storage, std::string_view name) {
        key.at(0x04) = static_cast<uint8_t>(storage << 4 | name.size());
        for (size_t i = 0; i < name.size(); ++i) key.at(0x05 + int(i)) = uint8_t(name[i]);
        key.at(0x04 + 0x1E) = 0xC3;
        key.at(0x04 + 0x1F) = 0x27;
        key.at(0x04 + 0x20) = 0x0D;
    }

    // Index blocks hold the low bytes of the block numbers in their first
    // half, the high bytes in their second.
    void writeIndex(int index, const std::vector<int>& blocks) {
        Block b = block(index);
        for (size_t i = 0; i < blocks.size(); ++i) {
            b.at(int(i)) = static_cast<uint8_t>(blocks[i] & 0xFF);
            b.at(256 + int(i)) = static_cast<uint8_t>(blocks[i] >> 8);
            if (blocks[i] != 0) used(blocks[i]);
        }
        used(index);
    }

    void used(int b) { setFree(b, false); }
    // The bitmap in block 6: a bit a block, block 0 in bit 7 of byte 0; set
    // is free.
    void setFree(int b, bool free) {
        Block bitmap = block(6);
        uint8_t& byte = bitmap.at(b / 8);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (b % 8));
        byte = free ? byte | bit : byte & ~bit;
    }

    std::pair<int, int> nextEntry(Directory dir) {
        Dir& d = directories_[dir];
        // The header takes the first entry of the first block.
        const int slot = ++d.used;
        return {d.blocks[slot / 13], 0x04 + 0x27 * (slot % 13)};
    }

    std::vector<uint8_t> image_;
    std::vector<Dir> directories_;
};

// A ProDOS volume with a seedling, a locked sapling, and a subdirectory that
// holds a seedling, a sparse tree (its second index stands for bytes from
// 128 KB on) and a subdirectory of its own with one file.
inline ProdosVolume prodosVolumeWithATree() {
    ProdosVolume disk("LORK.DISK");
    disk.seedling(0, "README", 7, 300);
    disk.sapling(0, "PROGRAM", 8, {9, 10, 11, 12}, 4 * 512 - 10, true);
    const auto sub = disk.subdirectory(0, "SUB", {13, 14});
    disk.seedling(sub, "INNER", 15, 12);
    disk.tree(sub, "BIGTREE", 16, {{17, {18, 19, 20}}, {21, {22, 0, 0, 0, 0, 23}}},
              131072 + 6 * 512);
    const auto deeper = disk.subdirectory(sub, "DEEPER", {24});
    disk.seedling(deeper, "X", 25, 1);
    return disk;
}

// A DOS-order image as a ProDOS-order file holds it: block b of the disk at
// b * 512, its halves the two DOS sectors of kBlockHalves.
inline std::vector<uint8_t> prodosOrderOf(const std::vector<uint8_t>& dos) {
    std::vector<uint8_t> out(dos.size());
    for (size_t b = 0; b < dos.size() / 512; ++b)
        for (int h = 0; h < 2; ++h)
            std::copy_n(dos.begin() + ((b / 8) * kFixtureSectors + kBlockHalves[b % 8][h]) * 256,
                        256, out.begin() + b * 512 + h * 256);
    return out;
}

// A DOS 3.3 volume with nine files in two catalog sectors, each a list at
// sector 15 of its own track and three data sectors below it, every data
// sector of its own content.
inline std::vector<uint8_t> dosVolumeOfNineFiles() {
    DosVolume disk;
    for (int i = 0; i < 9; ++i) {
        const int t = 18 + i;
        disk.addFile(agatName(U"ФАЙЛ" + std::u32string(1, U'1' + i)), 0x00, {{t, 15}},
                     {{t, 14}, {t, 13}, {t, 12}});
        for (int s = 12; s <= 14; ++s) {
            uint8_t* data = disk.sector(t, s);
            for (int b = 0; b < 256; ++b)
                data[b] = static_cast<uint8_t>(0x80 | (t * 7 + s * 3 + b));
        }
    }
    return disk.image();
}

}  // namespace test
