#include "sim/DiskFaults.h"

#include <cmath>
#include <map>

#include "formats/Gcr.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"

namespace sim {

namespace {

// Writes `value` as the 4-and-4 pair that starts at address byte `first`.
void putFourAndFour(formats::Track& track, const formats::SectorLocation& s, int first,
                    uint8_t value) {
    const auto pair = formats::encodeFourAndFour(value);
    formats::putByte(track.bits, s.addressByteBits[first], pair[0]);
    formats::putByte(track.bits, s.addressByteBits[first + 1], pair[1]);
}

std::string where(const DiskFault& f) {
    std::string s = f.line > 0 ? "line " + std::to_string(f.line) + ": " : std::string();
    s += "track " + std::to_string(f.track);
    if (f.sector >= 0) s += " sector " + std::to_string(f.sector);
    return s;
}

// One past the last bit of a data field's disk bytes.
uint32_t dataFieldEnd(const formats::Track& track, const formats::DataFieldLocation& data) {
    return (data.diskByteBits.back() + 8) % track.bits.size();
}

// Moves a recording's centre by `quarters` and lets the head hear it where a
// drive would: from the quarter before its new centre to the quarter after.
void moveCentre(formats::Diskette& disk, uint8_t index, double quarters) {
    formats::Track& track = disk.tracks[index];
    track.centre += quarters;
    for (auto& q : disk.quarterMap)
        if (q == index) q = formats::Diskette::kNoTrack;
    const int middle = static_cast<int>(std::lround(track.centre));
    for (int q = middle - 1; q <= middle + 1; ++q)
        if (q >= 0 && q < formats::Diskette::kQuarterTracks) disk.quarterMap[q] = index;
}

// Puts another valid disk byte in place of the one that begins at `at`.
void replaceDiskByte(formats::TrackBits& bits, uint32_t at) {
    uint8_t value = 0;
    for (uint32_t k = 0; k < 8; ++k)
        value = static_cast<uint8_t>(value << 1 | bits.get((at + k) % bits.size()));
    formats::putByte(bits, at, value == 0x96 ? 0x97 : 0x96);
}

// A second weak zone over the same bits is bad on a stream when either
// would be: one zone that reads right only when both would. So a plan
// that names a sector weak many times costs no more per bit read.
void addWeakZone(formats::Track& track, const formats::WeakZone& zone) {
    for (auto& w : track.weak) {
        if (w.begin == zone.begin && w.end == zone.end) {
            w.goodChance *= zone.goodChance;
            return;
        }
    }
    track.weak.push_back(zone);
}

// `sectors`: what a scan of the track finds, kept up to date here.
bool applySectorFault(formats::Track& track, std::vector<formats::SectorLocation>& sectors,
                      const DiskFault& f, std::string& error) {
    bool found = false;
    using Kind = DiskFault::Kind;
    for (auto& s : sectors) {
        if (f.sector >= 0 && s.sector != formats::kPhysicalOfDosLogical[f.sector]) continue;
        if (!s.checksumOk) {
            // An address field damaged already (by an earlier line, or on
            // the image) needs no more damage; the other faults need one
            // that reads.
            if (f.kind == Kind::DamageAddress) found = true;
            continue;
        }
        switch (f.kind) {
            case Kind::DamageData: {
                if (!s.data) continue;
                // Damaged already: changing the byte once more could put
                // the checksum right again.
                if (!s.data->checksumOk) break;
                // One disk byte replaced by another valid one: the running
                // XOR, and so the checksum, no longer match. The field's other
                // reading, where it varies, is damaged the same way: a
                // damaged field never reads, whichever way the head hears it.
                const uint32_t at = s.data->diskByteBits[100];
                replaceDiskByte(track.bits, at);
                for (auto& reading : track.alternatives)
                    if (reading.begin == s.data->diskByteBits.front())
                        replaceDiskByte(reading.bits, at);
                break;
            }
            case Kind::DamageAddress: {
                const uint8_t check = static_cast<uint8_t>(s.volume ^ s.track ^ s.sector);
                formats::putByte(track.bits, s.addressByteBits[7],
                                 formats::encodeFourAndFour(check)[1] ^ 0x04);
                break;
            }
            case Kind::Weak: {
                if (!s.data) continue;
                addWeakZone(track, {s.data->bit, dataFieldEnd(track, *s.data), f.value});
                break;
            }
            case Kind::Varies: {
                if (!s.data) continue;
                // A field that does not read has no second content to read as.
                if (!s.data->checksumOk) break;
                // The other content, encoded whole: the disk bytes that carry
                // the changed byte and the checksum differ, every one of them
                // a valid 6-and-2 byte.
                std::array<uint8_t, formats::kSectorBytes> other = s.data->data;
                other[kVariedByte] ^= kVariedBits;
                const auto field = formats::encodeDataField(other);
                formats::AlternativeReading reading{track.bits, s.data->diskByteBits.front(),
                                                    dataFieldEnd(track, *s.data), f.value};
                for (int i = 0; i < formats::kDataFieldBytes; ++i)
                    formats::putByte(reading.bits, s.data->diskByteBits[i], field[i]);
                track.alternatives.push_back(std::move(reading));
                break;
            }
            case Kind::Worn: {
                if (!s.data) continue;
                track.worn.push_back(
                    {s.data->bit, dataFieldEnd(track, *s.data), static_cast<int>(f.value)});
                break;
            }
            case Kind::WrongTrack: {
                const auto value = static_cast<uint8_t>(f.value);
                const auto check = static_cast<uint8_t>(s.volume ^ value ^ s.sector);
                putFourAndFour(track, s, 2, value);
                putFourAndFour(track, s, 6, check);
                break;
            }
            case Kind::WrongSector: {
                const auto value = static_cast<uint8_t>(f.value);
                putFourAndFour(track, s, 4, value);
                putFourAndFour(track, s, 6, static_cast<uint8_t>(s.volume ^ s.track ^ value));
                break;
            }
            default:
                break;
        }
        // Weak, varying and worn spots leave the recorded bits as they are.
        if (f.kind != Kind::Weak && f.kind != Kind::Varies && f.kind != Kind::Worn)
            formats::refreshSector(track.bits, s);
        found = true;
    }
    if (!found) error = where(f) + ": no such sector with a readable address field on the diskette";
    return found;
}

}  // namespace

bool applyDiskFaults(formats::Diskette& disk, const std::vector<DiskFault>& faults,
                     std::string& error) {
    using Kind = DiskFault::Kind;
    using formats::Diskette;
    // The recording of each whole track as the plan begins, so that a track
    // moved off its centre by one directive is still found by the next.
    std::array<uint8_t, Diskette::kTracks> recording;
    for (int t = 0; t < Diskette::kTracks; ++t) recording[t] = disk.quarterMap[4 * t];
    // Each track is scanned once, however many faults name it.
    std::map<uint8_t, std::vector<formats::SectorLocation>> scans;
    for (const auto& f : faults) {
        const int centre = 4 * f.track;
        if (f.kind == Kind::Blank) {
            for (int q = centre - 1; q <= centre + 1; ++q)
                if (q >= 0 && q < Diskette::kQuarterTracks) disk.quarterMap[q] = Diskette::kNoTrack;
            recording[f.track] = Diskette::kNoTrack;
            continue;
        }
        const uint8_t index = recording[f.track];
        if (index == Diskette::kNoTrack) {
            error = where(f) + ": nothing is recorded on that track";
            return false;
        }
        formats::Track& track = disk.tracks[index];
        switch (f.kind) {
            case Kind::OffCentre:
                moveCentre(disk, index, f.value);
                break;
            case Kind::NeedsTable:
                track.onlyTable = static_cast<int8_t>(f.value);
                break;
            default: {
                auto scan = scans.find(index);
                if (scan == scans.end())
                    scan = scans.emplace(index, formats::scanTrack(track.bits)).first;
                if (!applySectorFault(track, scan->second, f, error)) return false;
                break;
            }
        }
    }
    return true;
}

}  // namespace sim
