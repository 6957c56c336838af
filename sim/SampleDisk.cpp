#include "sim/SampleDisk.h"

#include <cstdio>
#include <span>
#include <string_view>

#include "formats/SectorImage.h"
#include "sim/DiskFaults.h"

namespace sim {

namespace {

constexpr int kTracks = formats::Diskette::kTracks;
constexpr int kSectors = formats::kSectorsPerTrack;
constexpr int kBytes = formats::kSectorBytes;

struct TS {
    int track;
    int sector;
};

// The sectors `first` down to `last` of a track, the order in which DOS
// gives a file the sectors of a track.
std::vector<TS> down(int track, int first, int last) {
    std::vector<TS> out;
    for (int s = first; s >= last; --s) out.push_back({track, s});
    return out;
}

std::vector<TS> joined(std::vector<TS> a, const std::vector<TS>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One file of the sample's catalog: its name, in the Agat's characters;
// its type (0 text, 2 Applesoft, 4 binary); its one track/sector list and
// its data sectors in file order.
struct SampleFile {
    std::u32string_view name;
    uint8_t type;
    bool locked;
    bool deleted;
    TS list;
    std::vector<TS> data;
};

// The catalog. Each file stands where it shows what a reader makes of the
// sample's defects: the weak (7/3) and the varying sector (12/5) read in the
// end, the worn one (21/6) that imgreadx refuses, the track that imgread
// loses (26) holding data of one file and the list of another. The
// catalog's sixth sector (17/10) is the damaged one, which never reads.
//
// A binary file's data past its first sector keeps what the sample's sectors
// held before they were files: the simulator's noise and weak spots draw
// their chances bit by bit, so the bits of the weak sector, as of every
// sector read with the head off the centre, decide what the readers show
// there and after. Only track 17's, which the catalog needs, are new on the
// tracks read so.
std::vector<SampleFile> sampleFiles() {
    return {
        {U"HELLO", 0x02, false, false, {18, 15}, down(18, 14, 14)},
        {U"ПРИВЕТ", 0x00, true, false, {18, 13}, down(18, 12, 11)},
        {U"КАРТИНКА", 0x04, false, false, {7, 15}, joined(down(7, 4, 3), down(12, 6, 5))},
        {U"ДАННЫЕ", 0x04, false, false, {21, 15}, down(21, 14, 5)},
        {U"ИГРА", 0x04, false, false, {25, 15}, joined(down(25, 14, 0), down(26, 7, 0))},
        {U"МУЗЫКА", 0x04, false, false, {26, 8}, down(27, 15, 8)},
        {U"ЧЕРНОВИК", 0x00, false, true, {20, 15}, down(20, 14, 13)},
        {U"ЗАМЕТКИ", 0x00, false, false, {19, 15}, down(19, 14, 12)},
    };
}

// A DOS name's bytes: the Agat's Cyrillic capitals are E0-FF in this order,
// the rest ASCII with the high bit set; blanks (A0) fill 30 bytes.
std::vector<uint8_t> agatName(std::u32string_view text) {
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

// What a file holds from its start: text lines (high-bit ASCII, each ended
// by 0x8D, a zero after the last), an Applesoft program behind its length,
// or a binary's load address and length.
std::vector<uint8_t> fileContent(const SampleFile& f, size_t sectors) {
    std::vector<uint8_t> out;
    auto text = [&out](std::string_view line) {
        for (char c : line) out.push_back(static_cast<uint8_t>(c | 0x80));
        out.push_back(0x8D);
    };
    switch (f.type) {
        case 0x02: {
            // 10 PRINT "LORK SAMPLE": the next line's address, the line
            // number, the token of PRINT, the text; then the end of the
            // program.
            const std::string_view line = "\"LORK SAMPLE\"";
            const size_t length = 4 + 1 + line.size() + 1 + 2;
            const uint16_t next = static_cast<uint16_t>(0x0801 + length - 2);
            out = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8), 10, 0,
                   0xBA};
            for (char c : line) out.push_back(static_cast<uint8_t>(c));
            out.resize(2 + length, 0);
            break;
        }
        case 0x04: {
            // The load address and the length; the bytes after them are
            // those the sectors held (see sampleFiles).
            const size_t length = sectors * kBytes - 4 - 40;
            out = {0x00, 0x40, static_cast<uint8_t>(length & 0xFF),
                   static_cast<uint8_t>(length >> 8)};
            break;
        }
        default: {
            char line[64];
            for (size_t n = 1; out.size() + 48 < sectors * kBytes; ++n) {
                std::snprintf(line, sizeof line, "LORK SAMPLE DISKETTE, TEXT FILE, LINE %zu.", n);
                text(line);
            }
            out.push_back(0x00);
            break;
        }
    }
    return out;
}

// The sample's sectors: free ones with a line naming their track and
// sector and a pattern of both numbers; on them a DOS 3.3 volume as INIT
// lays one out (the VTOC at 17/0, the catalog in 17/15 down to 17/1), with
// the files of sampleFiles().
class SampleVolume {
public:
    SampleVolume() : image_(formats::kSectorImageBytes) {
        for (int t = 0; t < kTracks; ++t)
            for (int s = 0; s < kSectors; ++s) {
                uint8_t* sector = at({t, s});
                char text[40];
                const int n =
                    std::snprintf(text, sizeof text, "LORK SAMPLE  TRACK %02d SECTOR %02d\r", t, s);
                for (int i = 0; i < kBytes; ++i)
                    sector[i] = i < n ? static_cast<uint8_t>(text[i])
                                      : static_cast<uint8_t>(i ^ (t * 16 + s));
            }
        vtoc();
        for (int s = kSectors - 1; s >= 1; --s) {
            uint8_t* c = at({17, s});
            std::fill_n(c, kBytes, 0);
            c[0x01] = s > 1 ? 17 : 0;
            c[0x02] = static_cast<uint8_t>(s > 1 ? s - 1 : 0);
        }
        int entry = 0;
        for (const SampleFile& f : sampleFiles()) add(f, entry++);
    }

    std::vector<uint8_t> image() && { return std::move(image_); }

private:
    uint8_t* at(TS s) { return &image_[(size_t(s.track) * kSectors + s.sector) * kBytes]; }

    void vtoc() {
        uint8_t* v = at({17, 0});
        std::fill_n(v, kBytes, 0);
        v[0x01] = 17;  // the first catalog sector
        v[0x02] = 15;
        v[0x03] = 3;    // DOS 3.3
        v[0x06] = 254;  // the volume
        v[0x27] = 122;  // pairs a track/sector list
        v[0x30] = 28;   // the last track given a file, and the direction
        v[0x31] = 1;
        v[0x34] = kTracks;
        v[0x35] = kSectors;
        v[0x37] = 0x01;  // 256 bytes a sector
        // Every sector free but DOS's own (tracks 0-2) and the catalog's.
        for (int t = 3; t < kTracks; ++t)
            if (t != 17)
                for (int s = 0; s < kSectors; ++s) setFree({t, s}, true);
    }

    // The VTOC's bitmap: four bytes a track from 0x38, sectors 15-8 in the
    // first byte's bits 7-0, 7-0 in the second's; a set bit is free.
    void setFree(TS s, bool free) {
        uint8_t& byte = at({17, 0})[0x38 + 4 * s.track + (s.sector >= 8 ? 0 : 1)];
        const uint8_t bit = static_cast<uint8_t>(1 << (s.sector % 8));
        byte = free ? byte | bit : byte & ~bit;
    }

    void add(const SampleFile& f, int entry) {
        uint8_t* list = at(f.list);
        std::fill_n(list, kBytes, 0);
        for (size_t p = 0; p < f.data.size(); ++p) {
            list[0x0C + 2 * p] = static_cast<uint8_t>(f.data[p].track);
            list[0x0D + 2 * p] = static_cast<uint8_t>(f.data[p].sector);
        }
        const std::vector<uint8_t> content = fileContent(f, f.data.size());
        for (size_t d = 0; d < f.data.size(); ++d) {
            const size_t from = d * kBytes;
            // A binary's content is its header; the rest of its sectors stay.
            if (f.type == 0x04 && from >= content.size()) break;
            uint8_t* sector = at(f.data[d]);
            if (f.type != 0x04) std::fill_n(sector, kBytes, 0);
            if (from < content.size())
                std::copy_n(content.begin() + from, std::min<size_t>(kBytes, content.size() - from),
                            sector);
        }
        // A deleted file's sectors are free again; its bytes stay.
        setFree(f.list, f.deleted);
        for (const TS& d : f.data) setFree(d, f.deleted);

        uint8_t* e = at({17, 15 - entry / 7}) + 0x0B + 0x23 * (entry % 7);
        e[0x00] = static_cast<uint8_t>(f.list.track);
        e[0x01] = static_cast<uint8_t>(f.list.sector);
        e[0x02] = static_cast<uint8_t>(f.type | (f.locked ? 0x80 : 0));
        const std::vector<uint8_t> name = agatName(f.name);
        std::copy(name.begin(), name.end(), e + 0x03);
        const size_t count = 1 + f.data.size();
        e[0x21] = static_cast<uint8_t>(count & 0xFF);
        e[0x22] = static_cast<uint8_t>(count >> 8);
        if (f.deleted) {
            // DOS moves the list's track into the name's last byte.
            e[0x20] = e[0x00];
            e[0x00] = 0xFF;
        }
    }

    std::vector<uint8_t> image_;
};

}  // namespace

std::vector<uint8_t> sampleImage() {
    return SampleVolume().image();
}

std::vector<DiskFault> sampleDefects() {
    using Kind = DiskFault::Kind;
    return {
        {Kind::Weak, 7, 3, 0.3},          // reads right on three streams in ten
        {Kind::Varies, 12, 5, 0.5},       // two contents, both with a good checksum
        {Kind::DamageData, 17, 10, 0},    // never reads
        {Kind::Worn, 21, 6, 1},           // reads right once
        {Kind::OffCentre, 26, -1, 0.48},  // where the +2 nudge (pulse 6) takes the head
    };
}

formats::Diskette sampleDiskette() {
    const auto image = sampleImage();
    formats::Diskette disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
    std::string error;
    // The defects name sectors the image certainly has.
    applyDiskFaults(disk, sampleDefects(), error);
    return disk;
}

}  // namespace sim
