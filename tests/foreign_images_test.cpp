// imgread on disk images another tool made: WOZ 2, WOZ 1 and .nib files laid
// out the way other tools lay them out, not the way our own savers do. The
// files are built here by a small encoder of our own, written from the
// public descriptions of the formats and of the DOS 3.3 track, so a fault
// shared by our savers and loaders cannot hide itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/SampleDisk.h"
#include "src/imgread/ImgRead.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"
#include "tests/StrictReader.h"
#include "tests/TrackCompare.h"

namespace {

const launch::ProgramInfo kInfo{"imgread", "IMAGE", ""};

test::RunResult imgread(const std::vector<std::string>& args) {
    return test::runProgram(
        kInfo, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        args);
}

constexpr int kTracks = 35;
constexpr int kSectors = 16;
constexpr size_t kSectorSize = 256;
constexpr size_t kImageSize = kTracks * kSectors * kSectorSize;  // 143360

// ------------------------------------------------------------ the encoder

// The 64 disk bytes a 6-bit value is written as.
constexpr std::array<uint8_t, 64> kWriteTranslate = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The DOS 3.3 sector each address-field sector number carries.
constexpr std::array<int, kSectors> kLogicalOfPhysical = {0,  7, 14, 6, 13, 5, 12, 4,
                                                          11, 3, 10, 2, 9,  1, 8,  15};

// A disk byte and whether it is a self-sync byte (followed on the disk by
// two extra zero cells).
struct DiskByte {
    uint8_t value;
    bool sync;
};

// One track as disk bytes, and where each sector's data field begins.
struct TrackBytes {
    std::vector<DiskByte> bytes;
    std::array<size_t, kSectors> dataFieldAt{};
};

// How this writer spaces a track: wider gaps than DOS itself leaves, a
// volume other than the usual 254, and gap 3 varying from sector to sector
// as on a disk written one sector at a time.
constexpr uint8_t kVolume = 1;
constexpr int kGap1 = 64;
constexpr int kGap2 = 5;
int gap3(int physical) {
    return 17 + (physical * 5) % 7;
}  // 17..23

void put(TrackBytes& t, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) t.bytes.push_back({v, false});
}
void syncs(TrackBytes& t, int count) {
    for (int i = 0; i < count; ++i) t.bytes.push_back({0xFF, true});
}
// Odd bits then even bits, each with the missing bits set.
void fourAndFour(TrackBytes& t, uint8_t value) {
    put(t, {static_cast<uint8_t>((value >> 1) | 0xAA), static_cast<uint8_t>(value | 0xAA)});
}

// A data field body: 86 nibbles of the low two bits of the bytes (each pair
// swapped), then 256 of the top six bits, each stored XORed with the one
// before it, and the last value as the checksum.
std::array<uint8_t, 343> sixAndTwo(const uint8_t* sector) {
    std::array<uint8_t, 342> values{};
    for (int i = 0; i < 86; ++i) {
        uint8_t v = 0;
        for (int k = 0; k < 3; ++k) {
            const int at = i + 86 * k;
            if (at >= 256) continue;
            const uint8_t low = sector[at] & 3;
            const uint8_t swapped = static_cast<uint8_t>(((low & 1) << 1) | (low >> 1));
            v |= static_cast<uint8_t>(swapped << (2 * k));
        }
        values[i] = v;
    }
    for (int i = 0; i < 256; ++i) values[86 + i] = sector[i] >> 2;
    std::array<uint8_t, 343> out{};
    uint8_t previous = 0;
    for (int i = 0; i < 342; ++i) {
        out[i] = kWriteTranslate[values[i] ^ previous];
        previous = values[i];
    }
    out[342] = kWriteTranslate[previous];
    return out;
}

// Track `track` of a DOS-order image, 16 sectors in physical order.
TrackBytes dosTrack(const std::vector<uint8_t>& image, int track) {
    TrackBytes t;
    syncs(t, kGap1);
    for (int p = 0; p < kSectors; ++p) {
        put(t, {0xD5, 0xAA, 0x96});
        const auto tr = static_cast<uint8_t>(track), sec = static_cast<uint8_t>(p);
        for (uint8_t v : {kVolume, tr, sec, static_cast<uint8_t>(kVolume ^ tr ^ sec)})
            fourAndFour(t, v);
        put(t, {0xDE, 0xAA, 0xEB});
        syncs(t, kGap2);
        t.dataFieldAt[p] = t.bytes.size();
        put(t, {0xD5, 0xAA, 0xAD});
        const size_t at =
            (static_cast<size_t>(track) * kSectors + kLogicalOfPhysical[p]) * kSectorSize;
        for (uint8_t b : sixAndTwo(image.data() + at)) put(t, {b});
        put(t, {0xDE, 0xAA, 0xEB});
        syncs(t, gap3(p));
    }
    return t;
}

// A revolution of bit cells, packed most significant bit first.
struct Bits {
    std::vector<uint8_t> packed;
    uint32_t count = 0;
    void push(bool one) {
        if (count % 8 == 0) packed.push_back(0);
        if (one) packed.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    void push(uint8_t value, int n) {
        for (int b = 7; b > 7 - n; --b) push(((value >> b) & 1) != 0);
    }
    bool at(uint32_t i) const { return (packed[i / 8] >> (7 - i % 8)) & 1; }
};

// The track's bit cells, padded with sync to `length` cells when given (a
// few of the padding syncs take an extra zero cell to come out exact), and
// started `startAt` cells into the stream.
Bits trackBits(const TrackBytes& t, uint32_t length, uint32_t startAt) {
    Bits b;
    for (const DiskByte& d : t.bytes) {
        b.push(d.value, 8);
        if (d.sync) b.push(uint8_t{0}, 2);
    }
    if (length > 0) {
        EXPECT_GE(length, b.count + 100);
        const uint32_t pad = length - b.count;
        const uint32_t count = pad / 10, longer = pad % 10;
        for (uint32_t i = 0; i < count; ++i) {
            b.push(uint8_t{0xFF}, 8);
            b.push(uint8_t{0}, i < longer ? 3 : 2);
        }
    }
    if (startAt == 0) return b;
    Bits r;
    for (uint32_t i = 0; i < b.count; ++i) r.push(b.at((i + startAt) % b.count));
    return r;
}

// Cells from the start of the track to byte `index`.
uint32_t cellsBefore(const TrackBytes& t, size_t index) {
    uint32_t n = 0;
    for (size_t i = 0; i < index; ++i) n += t.bytes[i].sync ? 10 : 8;
    return n;
}

void le16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void le32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    le16(f, at, v & 0xFFFF);
    le16(f, at + 2, v >> 16);
}
// Appends a chunk header and `size` zero bytes; returns where the data starts.
size_t chunk(std::vector<uint8_t>& f, const char* id, uint32_t size) {
    f.insert(f.end(), id, id + 4);
    f.resize(f.size() + 4);
    le32(f, f.size() - 4, size);
    const size_t at = f.size();
    f.resize(at + size, 0);
    return at;
}

// CRC-32 as in zip files, zlib's.
uint32_t crc32Of(const uint8_t* data, size_t n) {
    return static_cast<uint32_t>(::crc32_z(0, data, n));
}

std::vector<uint8_t> wozHeader(char version) {
    return {'W', 'O', 'Z', static_cast<uint8_t>(version), 0xFF, 0x0A, 0x0D, 0x0A, 0, 0, 0, 0};
}
void fillInfo(std::vector<uint8_t>& f, size_t at, uint8_t version) {
    f[at] = version;
    f[at + 1] = 1;  // 5.25-inch
    f[at + 2] = 0;  // not write protected
    f[at + 3] = 0;  // not cross-track synchronized
    f[at + 4] = 0;  // not cleaned
    std::string creator = "Another Disk Tool 3.1";
    creator.resize(32, ' ');
    std::copy(creator.begin(), creator.end(), f.begin() + static_cast<std::ptrdiff_t>(at + 5));
}
// Whole track t heard from quarters 4t-1 to 4t+1.
void fillTmap(std::vector<uint8_t>& f, size_t at) {
    for (int q = 0; q < 160; ++q) {
        const int nearest = (q + 1) / 4;
        f[at + q] = (q % 4 != 2 && nearest < kTracks) ? static_cast<uint8_t>(nearest) : 0xFF;
    }
}
void fillCrc(std::vector<uint8_t>& f) {
    le32(f, 8, crc32Of(f.data() + 12, f.size() - 12));
}
void metaChunk(std::vector<uint8_t>& f) {
    const std::string meta = "title\tForeign test disk\nside\tDisk 1, Side A\n";
    const size_t at = chunk(f, "META", static_cast<uint32_t>(meta.size()));
    std::copy(meta.begin(), meta.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
}

// A WOZ 2 INFO chunk of `version` (3 for 2.1): one side, a 16-sector boot
// sector, 4 us cells, the largest track in blocks. Where its data begins.
size_t woz2Info(std::vector<uint8_t>& f, uint8_t version, uint16_t largest) {
    const size_t info = chunk(f, "INFO", 60);
    fillInfo(f, info, version);
    f[info + 37] = 1;   // one side
    f[info + 38] = 1;   // 16-sector boot sector
    f[info + 39] = 32;  // 4 us cells
    le16(f, info + 44, largest);
    return info;
}

// Where a rotated track starts: in the middle of one sector's data field,
// a different sector and an odd cell offset on each track.
uint32_t midSector(const TrackBytes& t, int track) {
    return cellsBefore(t, t.dataFieldAt[(track * 5) % kSectors] + 170) + 3 + 2 * (track % 3);
}

// A recording at a quarter-track position that is no whole track's.
struct OffTrack {
    int quarter;
    Bits bits;
};

// WOZ 2: INFO, TMAP, TRKS (160 entries, then each recording's blocks from
// block 3 on, in order), META after the bits. Whole track t is heard from
// quarters 4t-1 to 4t+1 and is left out of TMAP when it has no cells (an
// unformatted track); each of `others` is heard at its quarter alone.
std::vector<uint8_t> woz2Of(const std::vector<Bits>& tracks,
                            const std::vector<OffTrack>& others = {}) {
    std::vector<const Bits*> entries;
    for (const Bits& b : tracks) entries.push_back(&b);
    for (const OffTrack& o : others) entries.push_back(&o.bits);
    std::vector<uint16_t> blocks;
    size_t total = 0;
    uint16_t largest = 0;
    for (const Bits* b : entries) {
        blocks.push_back(static_cast<uint16_t>((b->packed.size() + 511) / 512));
        total += blocks.back();
        largest = std::max(largest, blocks.back());
    }
    std::vector<uint8_t> f = wozHeader('2');
    woz2Info(f, 2, largest);
    const size_t tmap = chunk(f, "TMAP", 160);
    fillTmap(f, tmap);
    for (int t = 0; t < kTracks && t < static_cast<int>(tracks.size()); ++t)
        if (tracks[t].count == 0)
            for (int q = 4 * t - 1; q <= 4 * t + 1; ++q)
                if (q >= 0) f[tmap + q] = 0xFF;
    for (size_t i = 0; i < others.size(); ++i)
        f[tmap + others[i].quarter] = static_cast<uint8_t>(tracks.size() + i);
    const size_t trks = chunk(f, "TRKS", static_cast<uint32_t>(160 * 8 + total * 512));
    EXPECT_EQ(trks + 160 * 8, 3u * 512) << "bits must start at block 3";
    uint32_t block = 3;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (entries[e]->count == 0) continue;
        le16(f, trks + 8 * e, block);
        le16(f, trks + 8 * e + 2, blocks[e]);
        le32(f, trks + 8 * e + 4, entries[e]->count);
        std::copy(entries[e]->packed.begin(), entries[e]->packed.end(), f.begin() + block * 512);
        block += blocks[e];
    }
    metaChunk(f);
    fillCrc(f);
    return f;
}

// A revolution of cells as flux, as WOZ 2.1 keeps it: the 125 ns ticks from
// each transition to the next, a byte of 255 standing for 255 ticks with no
// transition yet. The capture begins at a transition and its last interval
// runs round to that one. A cell lasts `cell` ticks (32 on a drive that
// turns at its speed); each transition lies up to `jitter` ticks off the
// middle of its cell, by a small generator of the test's own.
std::vector<uint8_t> fluxOf(const Bits& b, double cell, double jitter, uint32_t seed) {
    std::vector<int64_t> at;
    uint32_t x = seed;
    for (uint32_t i = 0; i < b.count; ++i) {
        if (!b.at(i)) continue;
        x = x * 1103515245u + 12345u;
        const double off = jitter * (((x >> 16) & 0x7FFF) / 16383.5 - 1.0);
        at.push_back(std::llround((i + 0.5) * cell + off));
    }
    std::vector<uint8_t> f;
    const auto interval = [&f](int64_t ticks) {
        for (; ticks >= 255; ticks -= 255) f.push_back(255);
        f.push_back(static_cast<uint8_t>(ticks));
    };
    for (size_t k = 1; k < at.size(); ++k) interval(at[k] - at[k - 1]);
    interval(std::llround(b.count * cell) + at.front() - at.back());
    return f;
}

// A whole track of a WOZ 2.1 file: its bits, its flux, or both.
struct TrackKinds {
    Bits bits;
    std::vector<uint8_t> flux;
};

// WOZ 2.1: INFO version 3, whole track t's bits heard from quarters 4t-1 to
// 4t+1 through TMAP and its flux through FLUX, the same quarters; bits
// entries first, then flux entries (whose count is of bytes), the FLUX
// chunk at the block after the tracks', then META.
std::vector<uint8_t> woz21Of(const std::vector<TrackKinds>& tracks) {
    struct Entry {
        const std::vector<uint8_t>* bytes;
        uint32_t count;
        bool flux;
    };
    std::vector<Entry> entries;
    std::vector<int> bitsEntry(kTracks, -1), fluxEntry(kTracks, -1);
    for (int t = 0; t < kTracks; ++t)
        if (tracks[t].bits.count > 0) {
            bitsEntry[t] = static_cast<int>(entries.size());
            entries.push_back({&tracks[t].bits.packed, tracks[t].bits.count, false});
        }
    for (int t = 0; t < kTracks; ++t)
        if (!tracks[t].flux.empty()) {
            fluxEntry[t] = static_cast<int>(entries.size());
            entries.push_back(
                {&tracks[t].flux, static_cast<uint32_t>(tracks[t].flux.size()), true});
        }
    uint32_t total = 0;
    uint16_t largestBits = 0, largestFlux = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto blocks = static_cast<uint16_t>((entries[e].bytes->size() + 511) / 512);
        uint16_t& largest = entries[e].flux ? largestFlux : largestBits;
        largest = std::max(largest, blocks);
        total += blocks;
    }
    std::vector<uint8_t> f = wozHeader('2');
    const size_t info = woz2Info(f, 3, largestBits);
    le16(f, info + 46, 3 + total);  // the FLUX chunk's block
    le16(f, info + 48, largestFlux);
    const auto mapped = [](const std::vector<int>& entryOf, size_t at, std::vector<uint8_t>& file) {
        for (int q = 0; q < 160; ++q) {
            const int t = (q + 1) / 4;
            file[at + q] = q % 4 != 2 && t < kTracks && entryOf[t] >= 0
                               ? static_cast<uint8_t>(entryOf[t])
                               : 0xFF;
        }
    };
    mapped(bitsEntry, chunk(f, "TMAP", 160), f);
    const size_t trks = chunk(f, "TRKS", 160 * 8 + total * 512);
    uint32_t block = 3;
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto blocks = static_cast<uint16_t>((entries[e].bytes->size() + 511) / 512);
        le16(f, trks + 8 * e, block);
        le16(f, trks + 8 * e + 2, blocks);
        le32(f, trks + 8 * e + 4, entries[e].count);
        std::copy(entries[e].bytes->begin(), entries[e].bytes->end(), f.begin() + block * 512);
        block += blocks;
    }
    EXPECT_EQ(f.size(), size_t{block} * 512) << "FLUX must begin at a block";
    mapped(fluxEntry, chunk(f, "FLUX", 160), f);
    metaChunk(f);
    fillCrc(f);
    return f;
}

// The WOZ 2 file of a DOS-order image, every track `cells` cells long
// (51,200 unless said), started in the middle of a sector when `rotate`.
std::vector<uint8_t> woz2(const std::vector<uint8_t>& image, bool rotate, uint32_t cells = 51200) {
    std::vector<Bits> tracks;
    for (int t = 0; t < kTracks; ++t) {
        const TrackBytes bytes = dosTrack(image, t);
        tracks.push_back(trackBits(bytes, cells, rotate ? midSector(bytes, t) : 0));
    }
    return woz2Of(tracks);
}

// WOZ 1: INFO, TMAP, TRKS of 35 records of 6656 bytes. Tracks keep their
// natural length, which is not a whole number of bytes.
std::vector<uint8_t> woz1(const std::vector<uint8_t>& image, bool rotate) {
    std::vector<uint8_t> f = wozHeader('1');
    fillInfo(f, chunk(f, "INFO", 60), 1);
    fillTmap(f, chunk(f, "TMAP", 160));
    const size_t trks = chunk(f, "TRKS", kTracks * 6656);
    for (int t = 0; t < kTracks; ++t) {
        const TrackBytes bytes = dosTrack(image, t);
        const Bits bits = trackBits(bytes, 0, rotate ? midSector(bytes, t) : 0);
        EXPECT_NE(bits.count % 8, 0u);
        EXPECT_LE(bits.packed.size(), 6646u);
        const size_t at = trks + t * 6656;
        std::copy(bits.packed.begin(), bits.packed.end(),
                  f.begin() + static_cast<std::ptrdiff_t>(at));
        le16(f, at + 6646, static_cast<uint32_t>(bits.packed.size()));
        le16(f, at + 6648, bits.count);
        le16(f, at + 6650, 0xFFFF);  // no splice point
        f[at + 6652] = 0;
        f[at + 6653] = 0;
    }
    metaChunk(f);
    fillCrc(f);
    return f;
}

// .nib: 6656 disk bytes a track (.nb2: 6384), syncs as plain FF, the track
// filled out with FF; rotated tracks start in the middle of a data field.
std::vector<uint8_t> nib(const std::vector<uint8_t>& image, bool rotate,
                         size_t recordBytes = 6656) {
    std::vector<uint8_t> f;
    for (int t = 0; t < kTracks; ++t) {
        const TrackBytes bytes = dosTrack(image, t);
        std::vector<uint8_t> track;
        for (const DiskByte& d : bytes.bytes) track.push_back(d.value);
        EXPECT_LE(track.size(), recordBytes - 100);
        track.resize(recordBytes, 0xFF);
        const size_t start = rotate ? bytes.dataFieldAt[(t * 7) % kSectors] + 200 : 0;
        for (size_t i = 0; i < track.size(); ++i) f.push_back(track[(i + start) % track.size()]);
    }
    return f;
}

// A disk image no two sectors of which are alike.
std::vector<uint8_t> patternImage(uint32_t seed) {
    std::vector<uint8_t> image(kImageSize);
    uint32_t x = seed;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return image;
}

// ----------------------------------------------- a strict WOZ 2 reader

// Reads WOZ 2 files the way a careful emulator or disk utility would,
// written from the public WOZ 2 reference and the DOS 3.3 track layout
// alone, so that a file our saver writes is judged by rules it did not set.

uint32_t rd16(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | (f[at + 1] << 8);
}
uint32_t rd32(const std::vector<uint8_t>& f, size_t at) {
    return rd16(f, at) | (rd16(f, at + 2) << 16);
}

struct WozTrackEntry {
    uint32_t startBlock = 0, blockCount = 0, bitCount = 0;
};

struct Woz2File {
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 160> tmap{};
    std::array<WozTrackEntry, 160> trks{};
};

constexpr size_t kBlock = 512;

// The first thing a strict reader would refuse `f` for, or "" when it
// accepts it. Fills `out` as far as it gets.
std::string woz2Problem(const std::vector<uint8_t>& f, Woz2File& out) {
    out.bytes = f;
    if (f.size() < 256 + 160 * 8) return "file too short: " + std::to_string(f.size());
    const uint8_t magic[8] = {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A};
    for (int i = 0; i < 8; ++i)
        if (f[i] != magic[i])
            return "header byte " + std::to_string(i) + " is not WOZ2 FF 0A 0D 0A";
    if (rd32(f, 8) != crc32Of(f.data() + 12, f.size() - 12)) return "header CRC32 does not match";

    // Chunks: INFO, TMAP and TRKS at fixed places, then any others, each
    // header inside the file, ending exactly at its end.
    struct Fixed {
        const char* id;
        size_t at;
        uint32_t size;  // 0: any
    };
    for (const Fixed& c : {Fixed{"INFO", 12, 60}, Fixed{"TMAP", 80, 160}, Fixed{"TRKS", 248, 0}}) {
        if (std::string(f.begin() + c.at, f.begin() + c.at + 4) != c.id)
            return std::string("chunk at ") + std::to_string(c.at) + " is not " + c.id;
        if (c.size && rd32(f, c.at + 4) != c.size)
            return std::string(c.id) + " chunk size " + std::to_string(rd32(f, c.at + 4));
    }
    const size_t trksEnd = 256 + size_t{rd32(f, 252)};
    if (trksEnd < 256 + 160 * 8 || trksEnd > f.size()) return "TRKS chunk size out of the file";
    for (size_t at = trksEnd; at != f.size();) {
        if (at + 8 > f.size()) return "chunk header past the end at " + std::to_string(at);
        const size_t next = at + 8 + size_t{rd32(f, at + 4)};
        if (next > f.size()) return "chunk at " + std::to_string(at) + " runs past the end";
        if (std::string(f.begin() + at, f.begin() + at + 4) == "FLUX")
            return "FLUX chunk (bits only here)";
        at = next;
    }

    // INFO, from byte 20.
    const size_t info = 20;
    const uint8_t version = f[info];
    if (version != 2 && version != 3) return "INFO version " + std::to_string(version);
    if (f[info + 1] != 1) return "INFO disk type " + std::to_string(f[info + 1]) + ", not 5.25";
    for (int i = 2; i <= 4; ++i)
        if (f[info + i] > 1) return "INFO flag at " + std::to_string(info + i) + " not 0 or 1";
    // Creator: UTF-8 text padded with spaces.
    const std::string creator(f.begin() + info + 5, f.begin() + info + 37);
    if (creator.find('\0') != std::string::npos || creator[0] == ' ')
        return "INFO creator not text padded with spaces";
    if (f[info + 37] != 1) return "INFO disk sides " + std::to_string(f[info + 37]);
    if (f[info + 38] > 3) return "INFO boot sector format " + std::to_string(f[info + 38]);
    if (f[info + 39] != 32) return "INFO optimal bit timing " + std::to_string(f[info + 39]);
    if (rd16(f, info + 40) & ~0x01FFu) return "INFO compatible hardware has unknown bits";
    if (version == 3 && (rd16(f, info + 46) != 0 || rd16(f, info + 48) != 0))
        return "INFO names flux tracks";
    for (size_t i = version == 3 ? 50 : 46; i < 60; ++i)
        if (f[info + i] != 0) return "INFO reserved byte " + std::to_string(info + i) + " not zero";

    // TRKS entries: unused ones all zero; used ones from block 3, inside the
    // TRKS chunk, their bits fitting their blocks, no two sharing a block.
    uint32_t largest = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (int i = 0; i < 160; ++i) {
        const size_t at = 256 + 8 * size_t(i);
        WozTrackEntry& e = out.trks[i];
        e = {rd16(f, at), rd16(f, at + 2), rd32(f, at + 4)};
        const std::string name = "TRKS entry " + std::to_string(i);
        if (e.startBlock == 0 && e.blockCount == 0 && e.bitCount == 0) continue;
        if (e.startBlock < 3) return name + ": starting block " + std::to_string(e.startBlock);
        if (e.blockCount == 0 || e.bitCount == 0) return name + ": empty but not zero";
        if ((e.bitCount + 7) / 8 > size_t{e.blockCount} * kBlock)
            return name + ": " + std::to_string(e.bitCount) + " bits do not fit " +
                   std::to_string(e.blockCount) + " blocks";
        if ((size_t{e.startBlock} + e.blockCount) * kBlock > trksEnd)
            return name + ": blocks past the TRKS chunk or the file";
        largest = std::max(largest, e.blockCount);
        spans.push_back({e.startBlock, e.startBlock + e.blockCount});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return "track data overlaps at block " + std::to_string(spans[i].first);
    if (rd16(f, info + 44) != largest)
        return "INFO largest track " + std::to_string(rd16(f, info + 44)) + ", tracks use up to " +
               std::to_string(largest) + " blocks";

    // TMAP: FF or a used TRKS entry.
    for (int q = 0; q < 160; ++q) {
        out.tmap[q] = f[88 + q];
        if (out.tmap[q] == 0xFF) continue;
        if (out.tmap[q] >= 160 || out.trks[out.tmap[q]].bitCount == 0)
            return "TMAP entry " + std::to_string(q) + " names unused track " +
                   std::to_string(out.tmap[q]);
    }
    return "";
}

// The disk bytes a Disk II sequencer hears over `cells` bit cells of the
// track from its index: cells shift in most significant first, and a byte
// is complete once its top bit is set.
std::vector<uint8_t> sequencerBytes(const Woz2File& w, const WozTrackEntry& e, uint32_t cells) {
    std::vector<uint8_t> out;
    const uint8_t* bits = w.bytes.data() + size_t{e.startBlock} * kBlock;
    uint8_t shift = 0;
    for (uint32_t n = 0; n < cells; ++n) {
        const uint32_t i = n % e.bitCount;
        shift = static_cast<uint8_t>((shift << 1) | ((bits[i / 8] >> (7 - i % 8)) & 1));
        if (shift & 0x80) {
            out.push_back(shift);
            shift = 0;
        }
    }
    return out;
}

struct DiskRead {
    std::vector<uint8_t> image = std::vector<uint8_t>(kImageSize, 0);
    std::vector<bool> got = std::vector<bool>(kTracks * kSectors, false);
    std::string problem;  // the first fault in the layout, "" for none
};

// Every DOS 3.3 sector of whole tracks 0..34, each track heard at its
// quarter 4t for one revolution and enough more that a sector lying across
// the index is heard whole. A data field with a bad checksum leaves its
// sector unread; anything else out of order is a problem.
DiskRead readDos33(const Woz2File& w) {
    static const std::array<int, 256> table = strict::sixAndTwoValues();
    DiskRead r;
    auto fail = [&r](const std::string& what) {
        if (r.problem.empty()) r.problem = what;
    };
    auto mark = [](const std::vector<uint8_t>& b, size_t i, uint8_t x, uint8_t y, uint8_t z) {
        return i + 3 <= b.size() && b[i] == x && b[i + 1] == y && b[i + 2] == z;
    };
    for (int t = 0; t < kTracks; ++t) {
        const std::string where = "track " + std::to_string(t);
        if (w.tmap[4 * t] == 0xFF) {
            fail(where + ": nothing at quarter " + std::to_string(4 * t));
            continue;
        }
        const WozTrackEntry& e = w.trks[w.tmap[4 * t]];
        const std::vector<uint8_t> b = sequencerBytes(w, e, e.bitCount + 4096);
        for (size_t i = 0; i + 14 <= b.size(); ++i) {
            if (!mark(b, i, 0xD5, 0xAA, 0x96)) continue;
            uint8_t v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = static_cast<uint8_t>(((b[i + 3 + 2 * k] << 1) | 1) & b[i + 4 + 2 * k]);
            const std::string field = where + " address field at byte " + std::to_string(i);
            if ((v[0] ^ v[1] ^ v[2]) != v[3]) {
                fail(field + ": bad checksum");
                continue;
            }
            if (v[1] != t) fail(field + ": says track " + std::to_string(v[1]));
            if (v[2] >= kSectors) fail(field + ": says sector " + std::to_string(v[2]));
            if (b[i + 11] != 0xDE || b[i + 12] != 0xAA) fail(field + ": no DE AA after it");
            if (v[1] != t || v[2] >= kSectors) continue;
            // Its data field follows within a short gap, before any other
            // address field.
            size_t d = i + 13;
            while (d < i + 13 + 48 && d < b.size() && !mark(b, d, 0xD5, 0xAA, 0xAD) &&
                   !mark(b, d, 0xD5, 0xAA, 0x96))
                ++d;
            if (d + 3 + 343 + 2 > b.size()) continue;  // heard only in part
            if (!mark(b, d, 0xD5, 0xAA, 0xAD)) {
                fail(field + ": no data field after it");
                continue;
            }
            std::array<uint8_t, 342> values{};
            uint8_t chain = 0;
            bool valid = true;
            for (int k = 0; k < 343 && valid; ++k) {
                const int x = table[b[d + 3 + k]];
                chain ^= static_cast<uint8_t>(x);
                if (k < 342) values[k] = chain;
                valid = x >= 0 && (k < 342 || chain == 0);
            }
            if (!valid) continue;  // damaged: unread
            if (b[d + 346] != 0xDE || b[d + 347] != 0xAA) fail(field + ": no DE AA after its data");
            std::array<uint8_t, kSectorSize> sector{};
            for (int k = 0; k < 256; ++k) {
                const uint8_t low = (values[k % 86] >> (2 * (k / 86))) & 3;
                sector[k] =
                    static_cast<uint8_t>((values[86 + k] << 2) | ((low & 1) << 1) | (low >> 1));
            }
            const int index = t * kSectors + kLogicalOfPhysical[v[2]];
            uint8_t* to = r.image.data() + size_t(index) * kSectorSize;
            if (r.got[index] && !std::equal(sector.begin(), sector.end(), to))
                fail(field + ": sector heard twice, differently");
            std::copy(sector.begin(), sector.end(), to);
            r.got[index] = true;
        }
    }
    return r;
}

// ------------------------------------------------------------- the tests

// The fixtures are only as good as their encoder, so it is held to data
// fields worked out by hand: zeros give 96 (value 0) throughout; FF gives
// values 3F except the last two auxiliary ones, 0F (only two bytes feed
// them), so the XOR chain leaves FF first, a step at the 3F/0F boundaries
// and 96 elsewhere, with FF (3F) as the checksum.
TEST(ForeignEncoder, DataFieldsOfUniformSectors) {
    const std::vector<uint8_t> zeros(256, 0x00), ones(256, 0xFF);
    for (uint8_t b : sixAndTwo(zeros.data())) ASSERT_EQ(b, 0x96);

    const auto f = sixAndTwo(ones.data());
    // Auxiliary values: 0x3F for 84 of them, 0x0F for the last two (only two
    // bytes feed each). Primary values: 0x3F.
    EXPECT_EQ(f[0], 0xFF);
    for (int i = 1; i < 84; ++i) EXPECT_EQ(f[i], 0x96) << i;
    EXPECT_EQ(f[84], kWriteTranslate[0x3F ^ 0x0F]) << "0x3F then 0x0F";
    EXPECT_EQ(f[85], 0x96);
    EXPECT_EQ(f[86], kWriteTranslate[0x0F ^ 0x3F]);
    for (int i = 87; i < 342; ++i) EXPECT_EQ(f[i], 0x96) << i;
    EXPECT_EQ(f[342], 0xFF);

    // Low bits 01 are stored swapped, as 10, in the first two bits of the
    // first auxiliary value.
    std::vector<uint8_t> one(256, 0);
    one[0] = 0x01;
    EXPECT_EQ(sixAndTwo(one.data())[0], kWriteTranslate[0x02]);
}

enum class Format { Woz2, Woz1, Nib };

struct Case {
    const char* name;
    Format format;
    bool rotate;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ForeignImages : public ::testing::TestWithParam<Case> {};

TEST_P(ForeignImages, ReadToTheSameBytes) {
    const Case& c = GetParam();
    test::Scratch dir;
    const auto image = patternImage(20240611);
    std::string name;
    switch (c.format) {
        case Format::Woz2:
            name = "foreign.woz";
            dir.write(name, woz2(image, c.rotate));
            break;
        case Format::Woz1:
            name = "foreign.woz";
            dir.write(name, woz1(image, c.rotate));
            break;
        case Format::Nib:
            name = "foreign.nib";
            dir.write(name, nib(image, c.rotate));
            break;
    }
    const auto r = imgread({"--bridge=sim:" + dir.path(name), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.diagnostics << r.console;

    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), image.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], image[i])
            << "track " << i / 4096 << " sector " << i / 256 % 16 << " byte " << i % 256;

    // A clean disk reads every sector on the first pass: one line a track,
    // in order, all " ok".
    std::string allOk;
    for (int i = 0; i < kSectors; ++i) allOk += " ok";
    std::vector<std::string> trackLines;
    size_t start = 0;
    for (size_t i = 0; i < r.console.size(); ++i)
        if (r.console[i] == '\n') {
            const std::string line = r.console.substr(start, i - start);
            if (line.rfind("Track #", 0) == 0) trackLines.push_back(line);
            start = i + 1;
        }
    for (const std::string& line : trackLines) {
        ASSERT_GE(line.size(), allOk.size());
        EXPECT_EQ(line.substr(line.size() - allOk.size()), allOk) << line;
    }
    ASSERT_EQ(trackLines.size(), static_cast<size_t>(kTracks));
    for (int t = 0; t < kTracks; ++t) {
        char head[32];
        std::snprintf(head, sizeof head, "Track #%3d [1] ", t);
        EXPECT_EQ(trackLines[t].rfind(head, 0), 0u) << trackLines[t];
    }
}

INSTANTIATE_TEST_SUITE_P(ForeignFiles, ForeignImages,
                         ::testing::Values(Case{"Woz2", Format::Woz2, false},
                                           Case{"Woz2StartingMidSector", Format::Woz2, true},
                                           Case{"Woz1", Format::Woz1, false},
                                           Case{"Woz1StartingMidSector", Format::Woz1, true},
                                           Case{"Nib", Format::Nib, false},
                                           Case{"NibStartingMidSector", Format::Nib, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------ the strict reader, and our WOZ

const launch::ProgramInfo kWriteInfo{"imgwrite", "[-f] IMAGE", ""};

test::RunResult imgwrite(const std::vector<std::string>& args) {
    return test::runProgram(kWriteInfo, test::bodyOf<imgwrite::ImgWrite>(), args);
}

// The first sector of `read` that is missing or differs from `image`,
// leaving out `skip` (track * 16 + logical sector), or "" for none.
std::string firstSectorOff(const DiskRead& read, const std::vector<uint8_t>& image, int skip = -1) {
    for (int i = 0; i < kTracks * kSectors; ++i) {
        if (i == skip) continue;
        const std::string where =
            "track " + std::to_string(i / kSectors) + " sector " + std::to_string(i % kSectors);
        if (!read.got[i]) return where + " not read";
        if (!std::equal(image.begin() + i * 256, image.begin() + (i + 1) * 256,
                        read.image.begin() + i * 256))
            return where + " differs";
    }
    return "";
}

// The reader is held to a file made by our own encoder: it must read it
// whole, and must refuse each of the faults a strict reader refuses, for
// the reason it was planted.
TEST(ForeignWozReader, AcceptsAWellMadeFileAndRefusesFaultyOnes) {
    const auto image = patternImage(77);
    const std::vector<uint8_t> good = woz2(image, true);
    Woz2File w;
    ASSERT_EQ(woz2Problem(good, w), "");
    const DiskRead all = readDos33(w);
    EXPECT_EQ(all.problem, "");
    EXPECT_EQ(firstSectorOff(all, image), "");

    struct Fault {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* refusal;
    };
    const Fault faults[] = {
        {"a flipped bit", [](auto& f) { f[3000] ^= 0x10; }, "CRC32"},
        {"a DOS line end in the magic", [](auto& f) { f[7] = 0x0D; }, "header byte 7"},
        {"INFO of 59 bytes", [](auto& f) { le32(f, 16, 59); }, "INFO chunk size"},
        {"INFO version 1", [](auto& f) { f[20] = 1; }, "INFO version"},
        {"a 3.5-inch disk", [](auto& f) { f[21] = 2; }, "disk type"},
        {"two sides", [](auto& f) { f[57] = 2; }, "disk sides"},
        {"2 us cells", [](auto& f) { f[59] = 16; }, "optimal bit timing"},
        {"largest track too large", [](auto& f) { le16(f, 64, 14); }, "largest track"},
        {"TMAP naming an unused track", [](auto& f) { f[88 + 12] = 40; }, "TMAP entry 12"},
        {"bits in the TRKS header blocks", [](auto& f) { le16(f, 256, 2); }, "starting block 2"},
        {"two tracks sharing a block", [](auto& f) { le16(f, 264, 3 + 12); }, "overlaps"},
        {"more bits than blocks", [](auto& f) { le32(f, 260, 13 * 4096 + 1); }, "do not fit"},
        {"a file cut short", [](auto& f) { f.resize(f.size() - 700); }, "TRKS chunk"},
    };
    for (const Fault& fault : faults) {
        std::vector<uint8_t> f = good;
        fault.spoil(f);
        if (std::string(fault.refusal) != "CRC32") fillCrc(f);
        Woz2File spoilt;
        const std::string problem = woz2Problem(f, spoilt);
        EXPECT_NE(problem.find(fault.refusal), std::string::npos) << fault.what << ": " << problem;
    }

    // One bit cleared inside a data field leaves that sector, and only it,
    // unread.
    std::vector<uint8_t> f = woz2(image, false);
    const int track = 5, physical = 9;
    const TrackBytes bytes = dosTrack(image, track);
    const uint32_t cell = cellsBefore(bytes, bytes.dataFieldAt[physical] + 120) + 1;
    f[(3 + 13 * track) * kBlock + cell / 8] &= static_cast<uint8_t>(~(0x80 >> (cell % 8)));
    fillCrc(f);
    Woz2File damaged;
    ASSERT_EQ(woz2Problem(f, damaged), "");
    const DiskRead some = readDos33(damaged);
    EXPECT_EQ(some.problem, "");
    const int lost = track * kSectors + kLogicalOfPhysical[physical];
    EXPECT_FALSE(some.got[lost]);
    EXPECT_EQ(firstSectorOff(some, image, lost), "");
}

// A disk imgwrite wrote, saved as WOZ: what another tool would see in it.
TEST(ForeignSavedWoz, WrittenDiskOpensInAStrictReader) {
    test::Scratch dir;
    const auto image = patternImage(424242);
    dir.write("in.dsk", image);
    const auto w =
        imgwrite({"--bridge=sim:blank", "--sim-save=" + dir.path("out.woz"), dir.path("in.dsk")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    Woz2File woz;
    ASSERT_EQ(woz2Problem(dir.read("out.woz"), woz), "");
    const DiskRead r = readDos33(woz);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(firstSectorOff(r, image), "");
}

// The built-in sample, saved as WOZ: every sector but the one whose data
// field it damages on purpose.
TEST(ForeignSavedWoz, SampleOpensInAStrictReader) {
    test::Scratch dir;
    const auto r =
        imgread({"--bridge=sim", "--sim-save=" + dir.path("sample.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    Woz2File woz;
    ASSERT_EQ(woz2Problem(dir.read("sample.woz"), woz), "");
    const DiskRead read = readDos33(woz);
    EXPECT_EQ(read.problem, "");
    const int damaged = 17 * kSectors + 10;
    EXPECT_FALSE(read.got[damaged]);
    EXPECT_EQ(firstSectorOff(read, sim::sampleImage(), damaged), "");
}

// ------------------------------------------- track images onto a diskette

const launch::ProgramInfo kVerifyInfo{"imgverify", "IMAGE", ""};

test::RunResult imgverify(const std::vector<std::string>& args) {
    return test::runProgram(
        kVerifyInfo,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgverify::ImgVerify(pc).run(a); },
        args);
}

compare::Cells cellsOf(const Bits& b) {
    return {b.packed, b.count};
}

// The cells of whole track `track` of a WOZ 2 file, as the strict reader
// found its entry; none when it is not mapped.
compare::Cells wozTrack(const Woz2File& w, int track) {
    const uint8_t entry = w.tmap[4 * track];
    if (entry == 0xFF) return {};
    const WozTrackEntry& e = w.trks[entry];
    const auto first = w.bytes.begin() + static_cast<std::ptrdiff_t>(size_t{e.startBlock} * kBlock);
    return {std::vector<uint8_t>(first, first + (e.bitCount + 7) / 8), e.bitCount};
}

// A WOZ that another tool made from a .dsk goes onto a blank diskette, and
// the diskette saved again holds the same 560 sectors for a strict reader
// and the same bits for every track, and imgverify finds it the same.
class WozAnotherToolMade : public ::testing::TestWithParam<bool> {};

TEST_P(WozAnotherToolMade, GoesOntoADisketteAndBack) {
    const bool rotate = GetParam();
    test::Scratch dir;
    const auto image = patternImage(rotate ? 6021 : 6020);
    // 51,204 cells: padded with whole 10-cell groups.
    const std::vector<uint8_t> that = woz2(image, rotate, 51204);
    dir.write("that.woz", that);
    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("that.woz")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    EXPECT_NE(w.console.find(test::cp866("\" - образ дорожек (WOZ): каждая дорожка")),
              std::string::npos);

    const std::vector<uint8_t> copy = dir.read("copy.woz");
    Woz2File saved;
    ASSERT_EQ(woz2Problem(copy, saved), "");
    const DiskRead read = readDos33(saved);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(firstSectorOff(read, image), "");
    const strict::DiskRead once = strict::readDisk(copy, true);
    EXPECT_TRUE(once.missing.empty()) << once.missing.front();
    EXPECT_EQ(once.image, image);

    Woz2File source;
    ASSERT_EQ(woz2Problem(that, source), "");
    for (int t = 0; t < kTracks; ++t) {
        const compare::Cells written = wozTrack(saved, t);
        EXPECT_EQ(written.count, 50000u) << "track " << t;
        EXPECT_EQ(compare::difference(wozTrack(source, t), written), "") << "track " << t;
    }

    const auto v = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path("that.woz")});
    EXPECT_EQ(v.code, 0) << v.console;
}

INSTANTIATE_TEST_SUITE_P(TrackImageWrite, WozAnotherToolMade, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "TracksStartingInsideASector"
                                                           : "TracksStartingInGap1");
                         });

// TMAPs as other tools lay them out, whole track t's recording being TRKS
// entry t: each must be heard whole at every whole track, both by the
// simulator's diskette and by imgverify's reading of the image.
struct TmapShape {
    const char* name;
    int (*entry)(int quarter);  // the entry the quarter names, -1 for none
};

constexpr int kNoEntry = -1;
int belowTrack35(int track) {
    return track < kTracks ? track : kNoEntry;
}

const TmapShape kTmapShapes[] = {
    {"ThreePositionsAroundEachTrack",  // 4t-1..4t+1: track 0 at 0 and 1, track 1 from 3 on
     [](int q) { return q % 4 == 2 ? kNoEntry : belowTrack35((q + 1) / 4); }},
    {"ThreePositionsFromEachTrackOn",  // 4t..4t+2
     [](int q) { return q % 4 == 3 ? kNoEntry : belowTrack35(q / 4); }},
    {"ThreePositionsUpToEachTrack",  // 4t-2..4t
     [](int q) { return q % 4 == 1 ? kNoEntry : belowTrack35((q + 2) / 4); }},
    {"FourPositions",  // 4t-1..4t+2
     [](int q) { return belowTrack35((q + 1) / 4); }},
    {"FiveAndThreePositionsByTurns",  // even tracks 4t-2..4t+2, odd ones 4t-1..4t+1
     [](int q) {
         const int t = q / 4;
         if (q % 4 == 2) return belowTrack35(t % 2 == 0 ? t : t + 1);
         return belowTrack35(q % 4 == 3 ? t + 1 : t);
     }},
    {"AStrayEntryFarFromTheRest",  // quarter 159 names track 0's recording
     [](int q) { return q == 159 ? 0 : q % 4 == 2 ? kNoEntry : belowTrack35((q + 1) / 4); }},
};

void PrintTo(const TmapShape& shape, std::ostream* os) {
    *os << shape.name;
}

class TmapOfAnotherTool : public ::testing::TestWithParam<TmapShape> {};

TEST_P(TmapOfAnotherTool, EveryTrackIsHeardWhereTheMapNamesIt) {
    test::Scratch dir;
    const auto image = patternImage(7702);
    std::vector<uint8_t> f = woz2(image, true);
    for (int q = 0; q < 160; ++q) {
        const int entry = GetParam().entry(q);
        f[88 + q] = entry == kNoEntry ? 0xFF : static_cast<uint8_t>(entry);
    }
    fillCrc(f);
    dir.write("that.woz", f);
    const auto r = imgread({"--bridge=sim:" + dir.path("that.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    EXPECT_EQ(dir.read("out.dsk"), image);
    const auto v = imgverify({"--bridge=sim:" + dir.path("that.woz"), dir.path("that.woz")});
    EXPECT_EQ(v.code, 0) << v.console;
    EXPECT_NE(v.console.find(test::cp866("совпадают:         560")), std::string::npos)
        << v.console;
}

INSTANTIATE_TEST_SUITE_P(ForeignFiles, TmapOfAnotherTool, ::testing::ValuesIn(kTmapShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A .nib keeps a track's bytes but not the zero cells of its sync; they
// are put back as rawconv puts them back for captures, so that the track
// written reads as a DOS track does.
TEST(TrackImageWrite, ANibGetsItsSyncBackAndReadsAsTheDiskItCameFrom) {
    test::Scratch dir;
    const auto image = patternImage(6022);
    dir.write("that.nib", nib(image, true));
    dir.write("that.dsk", image);
    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("that.nib")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    EXPECT_NE(w.console.find(test::cp866("образ дорожек (.nib)")), std::string::npos);
    const strict::DiskRead once = strict::readDisk(dir.read("copy.woz"), true);
    EXPECT_TRUE(once.missing.empty()) << once.missing.front();
    EXPECT_EQ(once.image, image);
    for (const char* against : {"that.nib", "that.dsk"}) {
        const auto v = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path(against)});
        EXPECT_EQ(v.code, 0) << against << "\n" << v.console;
    }
}

// ------------------------------------------------------------ flux tracks

// The sample as a WOZ 2.1 whose even tracks, track 0 among them, are kept
// only as flux, captured on a drive 1.5 % slow with each transition up to
// an eighth of a cell off; its odd tracks as bits.
std::vector<TrackKinds> sampleWithFluxTracks() {
    const auto image = sim::sampleImage();
    std::vector<TrackKinds> tracks(kTracks);
    for (int t = 0; t < kTracks; ++t) {
        const TrackBytes bytes = dosTrack(image, t);
        // Padded with groups of which a few have a third zero cell: the
        // splices a capture tool leaves.
        const Bits bits = trackBits(bytes, 51200, midSector(bytes, t));
        if (t % 2 == 0)
            tracks[t].flux = fluxOf(bits, 32 * 1.015, 4, static_cast<uint32_t>(t + 1));
        else
            tracks[t].bits = bits;
    }
    return tracks;
}

TEST(FluxTracks, ASampleWithFluxTracksIsReadWrittenAndCheckedWhole) {
    test::Scratch dir;
    dir.write("flux.woz", woz21Of(sampleWithFluxTracks()));
    const auto r = imgread({"--bridge=sim:" + dir.path("flux.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    EXPECT_EQ(dir.read("out.dsk"), sim::sampleImage());

    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("flux.woz")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    EXPECT_EQ(w.console.find(test::cp866("не записан")), std::string::npos) << w.console;
    const strict::DiskRead copy = strict::readDisk(dir.read("copy.woz"), true);
    EXPECT_TRUE(copy.missing.empty()) << copy.missing.front();
    EXPECT_EQ(copy.image, sim::sampleImage());

    const auto v = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path("flux.woz")});
    EXPECT_EQ(v.code, 0) << v.console;
    EXPECT_NE(v.console.find(test::cp866("совпадают:         560")), std::string::npos)
        << v.console;
}

// Where a file holds both kinds for one track, the flux is what the
// capture heard: the bits are taken to be made from it, and the flux wins.
TEST(FluxTracks, WhereBothAreThereTheFluxIsHeard) {
    test::Scratch dir;
    std::vector<TrackKinds> tracks = sampleWithFluxTracks();
    const auto other = patternImage(515);
    const TrackBytes bytes = dosTrack(other, 4);
    tracks[4].bits = trackBits(bytes, 51200, 0);  // track 4 of another disk
    dir.write("both.woz", woz21Of(tracks));
    const auto r = imgread({"--bridge=sim:" + dir.path("both.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    EXPECT_EQ(dir.read("out.dsk"), sim::sampleImage());
}

// A save of a diskette loaded from flux keeps the flux of every track that
// still holds what its flux made, and the bits of every track for readers
// of WOZ 2; a track written since keeps only its new bits.
TEST(FluxTracks, ASaveKeepsTheFluxOfTheTracksNotWrittenSince) {
    test::Scratch dir;
    dir.write("flux.woz", woz21Of(sampleWithFluxTracks()));
    // Track 2 is written anew from a sector image, the rest left as they were.
    std::vector<uint8_t> sectors(kImageSize, 0xBD);
    const auto image = sim::sampleImage();
    std::copy_n(image.begin() + 2 * 4096, 4096, sectors.begin() + 2 * 4096);
    dir.write("track2.dsk", sectors);
    const auto w = imgwrite({"-f", "--bridge=sim:" + dir.path("flux.woz"),
                             "--sim-save=" + dir.path("saved.woz"), dir.path("track2.dsk")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;

    const std::vector<uint8_t> saved = dir.read("saved.woz");
    ASSERT_GE(saved.size(), 256u + 160 * 8);
    EXPECT_EQ(saved[20], 3) << "INFO version 3: a file with flux tracks";
    const size_t fluxBlock = rd16(saved, 20 + 46);
    ASSERT_GT(fluxBlock, 3u);
    ASSERT_LE(fluxBlock * kBlock + 8 + 160, saved.size());
    EXPECT_EQ(std::string(saved.begin() + fluxBlock * kBlock,
                          saved.begin() + fluxBlock * kBlock + 4),
              "FLUX");
    const size_t fluxMap = fluxBlock * kBlock + 8;
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        const uint8_t entry = saved[fluxMap + 4 * t];
        EXPECT_EQ(entry != 0xFF, t % 2 == 0 && t != 2);
        EXPECT_NE(saved[88 + 4 * t], 0xFF) << "bits for every reader";
        if (entry == 0xFF) continue;
        // The flux as the file had it, byte for byte.
        const std::vector<uint8_t> flux = sampleWithFluxTracks()[t].flux;
        const size_t at = 256 + 8 * size_t{entry};
        ASSERT_EQ(rd32(saved, at + 4), flux.size());
        EXPECT_TRUE(std::equal(flux.begin(), flux.end(), saved.begin() + rd16(saved, at) * kBlock));
    }
    // Read again, the saved file gives the sample whole.
    const auto r = imgread({"--bridge=sim:" + dir.path("saved.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    EXPECT_EQ(dir.read("out.dsk"), image);
}

// ------------------------------------------------- what the file said

// The META chunk's bytes of a WOZ 2 file, empty when it has none.
std::string metaOf(const std::vector<uint8_t>& f) {
    for (size_t at = 12; at + 8 <= f.size(); at += 8 + size_t{rd32(f, at + 4)})
        if (std::string(f.begin() + at, f.begin() + at + 4) == "META")
            return std::string(f.begin() + at + 8, f.begin() + at + 8 + rd32(f, at + 4));
    return "";
}

// A save keeps what the file said of the diskette while it still holds:
// the flags, the boot sector format, the hardware and memory it wants and
// META, as long as every track is the one the file had (and a capture in
// step across its tracks keeps each track's start); once a track is
// written anew, only what a write does not change. The creator is always
// the program that saves.
TEST(WhatTheFileSaid, SavesKeepItWhileItHolds) {
    test::Scratch dir;
    const auto image = patternImage(9090);
    std::vector<uint8_t> f = woz2(image, true);
    f[20 + 3] = 1;             // synchronized
    f[20 + 4] = 1;             // cleaned
    f[20 + 38] = 3;            // boots as 13 and as 16 sectors
    le16(f, 20 + 40, 0x0014);  // a IIe and a IIc
    le16(f, 20 + 42, 128);     // 128 KB
    fillCrc(f);
    dir.write("that.woz", f);

    const auto r = imgread({"--bridge=sim:" + dir.path("that.woz"),
                            "--sim-save=" + dir.path("read.woz"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console << r.diagnostics;
    const std::vector<uint8_t> read = dir.read("read.woz");
    Woz2File kept, source;
    ASSERT_EQ(woz2Problem(read, kept), "");
    ASSERT_EQ(woz2Problem(f, source), "");
    EXPECT_EQ(read[20 + 3], 1);
    EXPECT_EQ(read[20 + 4], 1);
    EXPECT_EQ(read[20 + 38], 3);
    EXPECT_EQ(rd16(read, 20 + 40), 0x0014u);
    EXPECT_EQ(rd16(read, 20 + 42), 128u);
    EXPECT_EQ(std::string(read.begin() + 25, read.begin() + 57),
              "lork imgread" + std::string(20, ' '));
    EXPECT_EQ(metaOf(read), metaOf(f));
    EXPECT_FALSE(metaOf(read).empty());
    for (int t = 0; t < kTracks; ++t) {
        const compare::Cells was = wozTrack(source, t), is = wozTrack(kept, t);
        EXPECT_EQ(is.count, was.count) << "track " << t;
        EXPECT_TRUE(is.packed == was.packed) << "track " << t << " starts where it did";
    }

    // Written over, the diskette is no longer what the file described.
    dir.write("other.dsk", patternImage(9191));
    const auto w = imgwrite({"--bridge=sim:" + dir.path("that.woz"),
                             "--sim-save=" + dir.path("written.woz"), dir.path("other.dsk")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    const std::vector<uint8_t> written = dir.read("written.woz");
    Woz2File rewritten;
    ASSERT_EQ(woz2Problem(written, rewritten), "");
    EXPECT_EQ(written[20 + 3], 0);
    EXPECT_EQ(written[20 + 4], 0);
    EXPECT_EQ(written[20 + 38], 1) << "a 16-sector boot sector, as track 0 now holds";
    EXPECT_EQ(rd16(written, 20 + 40), 0u);
    EXPECT_EQ(metaOf(written), "");

    // Write protection is the diskette's own: it stays.
    f[20 + 2] = 1;
    fillCrc(f);
    dir.write("protected.woz", f);
    const auto p = imgread({"--bridge=sim:" + dir.path("protected.woz"),
                            "--sim-save=" + dir.path("p.woz"), dir.path("out.dsk")});
    ASSERT_EQ(p.code, 0) << p.console << p.diagnostics;
    EXPECT_EQ(dir.read("p.woz")[20 + 2], 1);
}

// ------------------------------------------- real tracks onto a diskette

// The cells of a track's disk bytes with `sync` zero cells after each self-
// sync byte: 2 as DOS writes them, 1 for the 9-cell groups some
// formatters write.
Bits bitsWithSync(const TrackBytes& t, int sync) {
    Bits b;
    for (const DiskByte& d : t.bytes) {
        b.push(d.value, 8);
        if (d.sync) b.push(uint8_t{0}, sync);
    }
    return b;
}

// A track's disk bytes as a .nib gives them back: the zero cells of sync
// are not in the file, and an FF followed by FF or D5 is taken for a sync
// byte, as the readers of the format take it (two FF in a data field too).
Bits asNibGivesThem(const TrackBytes& t) {
    Bits b;
    for (size_t i = 0; i < t.bytes.size(); ++i) {
        const uint8_t next = t.bytes[(i + 1) % t.bytes.size()].value;
        b.push(t.bytes[i].value, 8);
        if (t.bytes[i].value == 0xFF && (next == 0xFF || next == 0xD5)) b.push(uint8_t{0}, 2);
    }
    return b;
}

// Tracks as real captures and old tools leave them, each of which holds
// every field whole: a splice in a gap, 9-cell groups only and more than a
// revolution of them, and (in a .nib) a writer's 0x00 fill in a gap. Each
// is written with its fields as they are, and the copy reads whole.
TEST(TrackImageWrite, RealTracksAreWrittenWithEveryFieldKept) {
    test::Scratch dir;
    const auto image = patternImage(8118);
    std::vector<Bits> tracks;
    for (int t = 0; t < kTracks; ++t) tracks.push_back(trackBits(dosTrack(image, t), 0, 0));
    // Track 3: where a writer stopped, FF and three zero cells after the
    // fifth group of sector 8's gap 3.
    const TrackBytes three = dosTrack(image, 3);
    const size_t fifthGroup = three.dataFieldAt[8] + 3 + 343 + 3 + 4;
    Bits withSplice;
    for (size_t i = 0; i < three.bytes.size(); ++i) {
        withSplice.push(three.bytes[i].value, 8);
        if (three.bytes[i].sync) withSplice.push(uint8_t{0}, 2);
        if (i == fifthGroup) {
            withSplice.push(uint8_t{0xFF}, 8);
            withSplice.push(uint8_t{0}, 3);
        }
    }
    tracks[3] = withSplice;
    // Track 5: 9-cell groups only, 50,688 cells: six bytes 0x96 in gap 1
    // and 464 groups.
    TrackBytes nines;
    put(nines, {0x96, 0x96, 0x96, 0x96, 0x96, 0x96});
    const TrackBytes five = dosTrack(image, 5);
    for (size_t i = 0; i < five.bytes.size(); ++i) nines.bytes.push_back(five.bytes[i]);
    const Bits nineCells = bitsWithSync(nines, 1);
    // dosTrack's gaps hold 463 groups; one more before gap 1.
    Bits withOneMore;
    for (int k = 0; k < 8; ++k) withOneMore.push(true);
    withOneMore.push(false);
    for (uint32_t i = 0; i < nineCells.count; ++i) withOneMore.push(nineCells.at(i));
    ASSERT_EQ(withOneMore.count, 50688u);
    tracks[5] = withOneMore;
    dir.write("real.woz", woz2Of(tracks));

    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("real.woz")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    Woz2File copy;
    ASSERT_EQ(woz2Problem(dir.read("copy.woz"), copy), "");
    // Every field as it was: the splice gone into its gap's sync.
    EXPECT_EQ(compare::difference(cellsOf(bitsWithSync(three, 2)), wozTrack(copy, 3)), "");
    EXPECT_EQ(compare::difference(cellsOf(withOneMore), wozTrack(copy, 5)), "");
    const strict::DiskRead read = strict::readDisk(dir.read("copy.woz"), true);
    EXPECT_TRUE(read.missing.empty()) << read.missing.front();
    EXPECT_EQ(read.image, image);
    const auto v = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path("real.woz")});
    EXPECT_EQ(v.code, 0) << v.console;

    // A .nib whose writer filled each track out with 336 bytes 0x00 after
    // sector 15's data field, before its gap 3.
    std::vector<uint8_t> nib;
    for (int t = 0; t < kTracks; ++t) {
        const TrackBytes bytes = dosTrack(image, t);
        std::vector<uint8_t> record;
        for (size_t i = 0; i < bytes.bytes.size(); ++i) {
            record.push_back(bytes.bytes[i].value);
            if (i + 1 == bytes.dataFieldAt[15] + 3 + 343 + 3)
                record.insert(record.end(), 336, 0x00);
        }
        record.resize(6656, 0xFF);
        nib.insert(nib.end(), record.begin(), record.end());
    }
    dir.write("filled.nib", nib);
    const auto n = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("nib.woz"), dir.path("filled.nib")});
    ASSERT_EQ(n.code, 0) << n.console << n.diagnostics;
    Woz2File fromNib;
    ASSERT_EQ(woz2Problem(dir.read("nib.woz"), fromNib), "");
    for (int t = 0; t < kTracks; ++t)
        EXPECT_EQ(compare::difference(cellsOf(asNibGivesThem(dosTrack(image, t))),
                                      wozTrack(fromNib, t)),
                  "")
            << "track " << t;
    const strict::DiskRead fromFill = strict::readDisk(dir.read("nib.woz"), true);
    EXPECT_TRUE(fromFill.missing.empty()) << fromFill.missing.front();
    EXPECT_EQ(fromFill.image, image);
}

// A .nb2 is a nibble image of 6384 bytes a track; it is a track image like
// a .nib, and never taken for the sectors its first 143,360 bytes would
// make.
TEST(TrackImageWrite, AnNb2OfTheSampleWritesTheSamplesSectors) {
    test::Scratch dir;
    dir.write("sample.nb2", nib(sim::sampleImage(), true, 6384));
    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("sample.nb2")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    EXPECT_NE(w.console.find(test::cp866("образ дорожек (.nb2)")), std::string::npos);
    const strict::DiskRead once = strict::readDisk(dir.read("copy.woz"), true);
    EXPECT_TRUE(once.missing.empty()) << once.missing.front();
    EXPECT_EQ(once.image, sim::sampleImage());
}

// Tracks of other formats than DOS 3.3's, as copy-protected and older
// diskettes have them, are written as they are: the saved copy holds the
// source's cells apart from where a track starts and the number of groups
// in its gaps. Tracks that cannot be written faithfully are named and left
// alone, and so are recordings between the tracks.
TEST(TrackImageWrite, TracksOfOtherFormatsKeepEveryCellButTheirGapLengths) {
    const auto image = patternImage(4711);
    uint32_t seed = 1;
    // Disk bytes of the 6-and-2 code: what some other format's field holds.
    const auto field = [&seed](TrackBytes& t, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            put(t, {kWriteTranslate[(seed >> 16) % 64]});
        }
    };
    const auto address = [](TrackBytes& t, std::initializer_list<uint8_t> mark, int track,
                            int sector) {
        put(t, mark);
        const auto tr = static_cast<uint8_t>(track), sec = static_cast<uint8_t>(sector);
        for (uint8_t v : {uint8_t{254}, tr, sec, static_cast<uint8_t>(254 ^ tr ^ sec)})
            fourAndFour(t, v);
        put(t, {0xDE, 0xAA, 0xEB});
    };
    std::vector<Bits> tracks;
    for (int t = 0; t < kTracks; ++t) tracks.push_back(trackBits(dosTrack(image, t), 0, 0));

    TrackBytes marks;  // address fields D4 AA 96
    syncs(marks, 60);
    for (int p = 0; p < kSectors; ++p) {
        address(marks, {0xD4, 0xAA, 0x96}, 1, p);
        syncs(marks, 6);
        put(marks, {0xD5, 0xAA, 0xAD});
        for (uint8_t b : sixAndTwo(image.data() + 4096 + 256 * p)) put(marks, {b});
        put(marks, {0xDE, 0xAA, 0xEB});
        syncs(marks, 17);
    }
    tracks[1] = trackBits(marks, 0, 0);

    TrackBytes thirteen;  // 13 sectors of 411 bytes, address fields D5 AA B5
    syncs(thirteen, 128);
    for (int p = 0; p < 13; ++p) {
        address(thirteen, {0xD5, 0xAA, 0xB5}, 2, p);
        syncs(thirteen, 9);
        put(thirteen, {0xD5, 0xAA, 0xAD});
        field(thirteen, 411);
        put(thirteen, {0xDE, 0xAA, 0xEB});
        syncs(thirteen, 27);
    }
    tracks[2] = trackBits(thirteen, 0, 0);

    TrackBytes eighteen;  // 18 short sectors, 42,340 cells
    syncs(eighteen, 40);
    for (int p = 0; p < 18; ++p) {
        address(eighteen, {0xD5, 0xAA, 0x96}, 3, p);
        syncs(eighteen, 5);
        put(eighteen, {0xD5, 0xAA, 0xAD});
        field(eighteen, 253);
        put(eighteen, {0xDE, 0xAA, 0xEB});
        syncs(eighteen, 12);
    }
    tracks[3] = trackBits(eighteen, 0, 0);

    TrackBytes longRuns;  // four sectors between runs of 1,500 and 800 groups
    syncs(longRuns, 1500);
    const TrackBytes four = dosTrack(image, 4);
    for (int p = 0; p < 4; ++p) {
        const size_t from = four.dataFieldAt[p] - 5 - 14;
        for (size_t i = from; i < four.dataFieldAt[p] + 349; ++i)
            longRuns.bytes.push_back(four.bytes[i]);
        syncs(longRuns, 800);
    }
    tracks[4] = trackBits(longRuns, 0, 0);

    // Data fields cut short, so that a reader takes the sync after them for
    // their last bytes; the track starts inside such a run.
    TrackBytes cut;
    syncs(cut, 800);
    const TrackBytes ten = dosTrack(image, 10);
    for (int p = 0; p < 10; ++p) {
        const size_t from = ten.dataFieldAt[p] - 5 - 14;
        for (size_t i = from; i < ten.dataFieldAt[p] + 3 + 300; ++i)
            cut.bytes.push_back(ten.bytes[i]);
        syncs(cut, 200);
    }
    tracks[10] = trackBits(cut, 0, 0);

    TrackBytes sync;  // nothing but sync
    syncs(sync, 5050);
    tracks[5] = trackBits(sync, 0, 0);

    tracks[6] = Bits{};  // unformatted

    // Three cells without a transition in sector 4's data field: it reads
    // differently each time.
    const TrackBytes seven = dosTrack(image, 7);
    const uint32_t weakAt = cellsBefore(seven, seven.dataFieldAt[4] + 100);
    Bits weak;
    for (uint32_t i = 0; i < tracks[7].count; ++i) {
        if (i == weakAt) weak.push(uint8_t{0}, 3);
        weak.push(tracks[7].at(i));
    }
    uint32_t weakFrom = weakAt;
    while (!tracks[7].at(weakFrom - 1)) --weakFrom;  // the zeros run on from before
    tracks[7] = weak;

    TrackBytes crowded;  // 18 sectors of the 16-sector format
    syncs(crowded, 20);
    for (int p = 0; p < 18; ++p) {
        address(crowded, {0xD5, 0xAA, 0x96}, 8, p);
        syncs(crowded, 6);
        put(crowded, {0xD5, 0xAA, 0xAD});
        for (uint8_t b : sixAndTwo(image.data() + 256 * (p % 16))) put(crowded, {b});
        put(crowded, {0xDE, 0xAA, 0xEB});
        syncs(crowded, 10);
    }
    tracks[8] = trackBits(crowded, 0, 0);

    test::Scratch dir;
    dir.write("that.woz", woz2Of(tracks, {{4 * 9 + 2, trackBits(dosTrack(image, 20), 0, 0)}}));
    dir.writeText("trace", "");
    const auto w = imgwrite({"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"),
                             "--sim-trace=" + dir.path("trace"), "--report=" + dir.path("w.json"),
                             dir.path("that.woz")});
    EXPECT_EQ(w.code, imgwrite::kExitTrackNotFaithful) << w.console << w.diagnostics;
    // The run record says the same: the two tracks left as they were, and why the run ended so.
    const nlohmann::json report = test::readReport(dir.path("w.json"));
    EXPECT_EQ(report["ending"]["how"], "unwritable_tracks");
    for (int t : {7, 8}) EXPECT_EQ(report["tracks"][t]["sectors"]["unwritable"].size(), 16u) << t;
    EXPECT_EQ(report["summary"]["counts"]["unwritable"], 2 * 16);
    const std::vector<std::string> lines = test::lines(w.console);
    const auto shows = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), test::cp866(line)) != lines.end();
    };
    EXPECT_TRUE(shows("Запись на треке 9.5 не будет записана: пишутся только целые треки 0-34."));
    EXPECT_TRUE(
        shows("Трек 7 не записан: в поле данных сектора 4 (с бита " + std::to_string(weakFrom) +
              ") есть место без переходов, оно читается случайно."));
    EXPECT_TRUE(shows("Трек 8 не записан: поля и то, что между ними, занимают " +
                      std::to_string(18 * (14 * 8 + 60 + 349 * 8) + 18 * 80) +
                      " бит, а оборот диска вмещает 50000."));
    EXPECT_TRUE(shows("Не записано треков образа: 2 (см. выше).")) << w.console;
    const auto bytes = dir.read("trace");
    const std::string trace(bytes.begin(), bytes.end());
    size_t writes = 0;
    for (size_t at = 0; (at = trace.find("(PutRawTrack)", at)) != std::string::npos; ++at) ++writes;
    EXPECT_EQ(writes, 33u);

    Woz2File saved;
    ASSERT_EQ(woz2Problem(dir.read("copy.woz"), saved), "");
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        const compare::Cells written = wozTrack(saved, t);
        if (t == 7 || t == 8) {
            EXPECT_EQ(written.count, 0u) << "left as the blank diskette had it";
            continue;
        }
        ASSERT_EQ(written.count, 50000u);
        if (t == 6) {
            EXPECT_TRUE(std::all_of(written.packed.begin(), written.packed.end(), [](uint8_t b) {
                return b == 0;
            })) << "no flux transitions";
            continue;
        }
        EXPECT_EQ(compare::difference(cellsOf(tracks[t]), written), "");
    }
    EXPECT_EQ(saved.tmap[4 * 9 + 2], 0xFF) << "nothing written between tracks 9 and 10";
    // Groups came out of the long runs and went into the short track.
    EXPECT_LT(compare::gapGroups(wozTrack(saved, 4)), compare::gapGroups(cellsOf(tracks[4])));
    EXPECT_GT(compare::gapGroups(wozTrack(saved, 3)), compare::gapGroups(cellsOf(tracks[3])));
}

}  // namespace
