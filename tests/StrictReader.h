// A reader of .woz and .nib files as strict as the strictest common
// decoders: it reads each track once from its first bit (or byte) and never
// goes round, takes an address field only where a whole FF byte comes right
// before its D5 AA 96, wants the data field's D5 AA AD within 20 bytes of
// the address field, and checks every checksum and epilogue. A file that
// reads whole here reads whole anywhere.
//
// It is written from the public descriptions of WOZ 2, the .nib layout and
// the DOS 3.3 track alone and uses nothing of formats/, so a fault in our
// own codecs cannot hide in both.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace strict {

constexpr int kTracks = 35;
constexpr int kSectors = 16;
constexpr size_t kSectorSize = 256;
constexpr size_t kNibTrack = 6656;
// From the end of an address field's checksum to its data field's D5.
constexpr size_t kDataMarkWithin = 20;

using Sector = std::array<uint8_t, kSectorSize>;

// DOS 3.3 logical sector carried by each physical sector number.
constexpr std::array<int, kSectors> kLogicalOfPhysical = {0,  7, 14, 6, 13, 5, 12, 4,
                                                          11, 3, 10, 2, 9,  1, 8,  15};

inline uint32_t le16(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | (f[at + 1] << 8);
}
inline uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    return le16(f, at) | (le16(f, at + 2) << 16);
}

// The disk bytes of whole track `track` of a WOZ 2 file (its quarter 4t),
// heard once from bit 0 by a sequencer whose register starts empty: bits
// shift in most significant first and a byte is complete once its top bit
// is set. Empty with `problem` set when the file does not have the track.
inline std::vector<uint8_t> wozPass(const std::vector<uint8_t>& f, int track,
                                    std::string& problem) {
    std::vector<uint8_t> out;
    constexpr size_t kTmap = 88, kTrks = 256;
    if (f.size() < kTrks + 160 * 8 || std::string(f.begin(), f.begin() + 4) != "WOZ2") {
        problem = "not a WOZ 2 file";
        return out;
    }
    const uint8_t entry = f[kTmap + 4 * track];
    if (entry == 0xFF || entry >= 160) {
        problem = "track " + std::to_string(track) + " not mapped";
        return out;
    }
    const size_t at = kTrks + 8 * size_t{entry};
    const size_t first = size_t{le16(f, at)} * 512;
    const uint32_t bits = le32(f, at + 4);
    if (first + (bits + 7) / 8 > f.size()) {
        problem = "track " + std::to_string(track) + " runs past the end of the file";
        return out;
    }
    uint8_t shift = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        shift = static_cast<uint8_t>((shift << 1) | ((f[first + i / 8] >> (7 - i % 8)) & 1));
        if (shift & 0x80) {
            out.push_back(shift);
            shift = 0;
        }
    }
    return out;
}

// The 6656 bytes of track `track` of a .nib file, as they are.
inline std::vector<uint8_t> nibPass(const std::vector<uint8_t>& f, int track,
                                    std::string& problem) {
    if (f.size() != kTracks * kNibTrack) {
        problem = ".nib file of " + std::to_string(f.size()) + " bytes";
        return {};
    }
    return std::vector<uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(track * kNibTrack),
                                f.begin() + static_cast<std::ptrdiff_t>((track + 1) * kNibTrack));
}

// The 6-and-2 read table from the rule the disk bytes follow: top bit set,
// at most one pair of adjacent zero bits, a pair of adjacent ones below the
// top bit, and neither AA nor D5. In ascending order they stand for 0..63;
// -1 for every other byte.
inline std::array<int, 256> sixAndTwoValues() {
    std::array<int, 256> table;
    table.fill(-1);
    int next = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        int zeroPairs = 0;
        bool onePair = false;
        for (int k = 0; k < 7; ++k) {
            const int hi = (b >> (k + 1)) & 1, lo = (b >> k) & 1;
            if (!hi && !lo) ++zeroPairs;
            if (hi && lo && k + 1 < 7) onePair = true;
        }
        if (zeroPairs <= 1 && onePair && b != 0xAA && b != 0xD5) table[b] = next++;
    }
    return table;
}

struct TrackRead {
    // By physical sector number.
    std::array<std::optional<Sector>, kSectors> sectors;
    // Address fields that were there but were not taken, and why.
    std::vector<std::string> refused;
};

// The sectors of one pass over a track's disk bytes, each from its first
// intact copy.
inline TrackRead readTrack(const std::vector<uint8_t>& b, int track) {
    static const std::array<int, 256> value = sixAndTwoValues();
    TrackRead r;
    auto mark = [&b](size_t i, uint8_t third) {
        return i + 3 <= b.size() && b[i] == 0xD5 && b[i + 1] == 0xAA && b[i + 2] == third;
    };
    for (size_t i = 0; i < b.size(); ++i) {
        if (!mark(i, 0x96)) continue;
        const std::string where = "address field at byte " + std::to_string(i);
        if (i == 0 || b[i - 1] != 0xFF) {
            r.refused.push_back(where + ": no FF before it");
            continue;
        }
        if (i + 13 > b.size()) {
            r.refused.push_back(where + ": cut off by the end of the track");
            continue;
        }
        uint8_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<uint8_t>(((b[i + 3 + 2 * k] << 1) | 1) & b[i + 4 + 2 * k]);
        if ((v[0] ^ v[1] ^ v[2]) != v[3] || b[i + 11] != 0xDE || b[i + 12] != 0xAA) {
            r.refused.push_back(where + ": bad checksum or epilogue");
            continue;
        }
        if (v[1] != track || v[2] >= kSectors) {
            r.refused.push_back(where + ": track " + std::to_string(v[1]) + " sector " +
                                std::to_string(v[2]));
            continue;
        }
        size_t d = i + 11;
        while (d <= i + 11 + kDataMarkWithin && !mark(d, 0xAD)) ++d;
        if (d > i + 11 + kDataMarkWithin) {
            r.refused.push_back(where + ": no data field within " +
                                std::to_string(kDataMarkWithin) + " bytes");
            continue;
        }
        if (d + 3 + 343 + 2 > b.size()) {
            r.refused.push_back(where + ": data field cut off by the end of the track");
            continue;
        }
        std::array<uint8_t, 342> values{};
        uint8_t chain = 0;
        bool intact = true;
        for (int k = 0; k < 343 && intact; ++k) {
            const int x = value[b[d + 3 + k]];
            intact = x >= 0;
            chain ^= static_cast<uint8_t>(x);
            if (k < 342) values[k] = chain;
        }
        if (!intact || chain != 0 || b[d + 346] != 0xDE || b[d + 347] != 0xAA) {
            r.refused.push_back(where + ": data field damaged");
            continue;
        }
        if (r.sectors[v[2]]) continue;
        Sector s{};
        for (int k = 0; k < 256; ++k) {
            const uint8_t low = (values[k % 86] >> (2 * (k / 86))) & 3;
            s[k] = static_cast<uint8_t>((values[86 + k] << 2) | ((low & 1) << 1) | (low >> 1));
        }
        r.sectors[v[2]] = s;
    }
    return r;
}

// A whole file as a DOS-order sector image, and the sectors it lacks.
struct DiskRead {
    std::vector<uint8_t> image = std::vector<uint8_t>(kTracks * kSectors * kSectorSize, 0);
    std::vector<std::string> missing;  // "track T sector L (physical P): why"
};

inline DiskRead readDisk(const std::vector<uint8_t>& file, bool woz) {
    DiskRead d;
    for (int t = 0; t < kTracks; ++t) {
        std::string problem;
        const auto bytes = woz ? wozPass(file, t, problem) : nibPass(file, t, problem);
        const TrackRead r = readTrack(bytes, t);
        for (int p = 0; p < kSectors; ++p) {
            const int l = kLogicalOfPhysical[p];
            if (!r.sectors[p]) {
                std::string why = problem;
                for (const auto& s : r.refused) why += (why.empty() ? "" : "; ") + s;
                d.missing.push_back("track " + std::to_string(t) + " sector " + std::to_string(l) +
                                    " (physical " + std::to_string(p) + "): " + why);
                continue;
            }
            std::copy(
                r.sectors[p]->begin(), r.sectors[p]->end(),
                d.image.begin() + static_cast<std::ptrdiff_t>((t * kSectors + l) * kSectorSize));
        }
    }
    return d;
}

}  // namespace strict
