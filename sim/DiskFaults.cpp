#include "sim/DiskFaults.h"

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

bool applySectorFault(formats::Track& track, const DiskFault& f, std::string& error) {
    const auto sectors = formats::scanTrack(track.bits);
    bool found = false;
    for (const auto& s : sectors) {
        if (!s.checksumOk) continue;
        if (f.sector >= 0 && s.sector != formats::kPhysicalOfDosLogical[f.sector]) continue;
        using Kind = DiskFault::Kind;
        switch (f.kind) {
            case Kind::DamageData: {
                if (!s.data) continue;
                // One disk byte replaced by another valid one: the running
                // XOR, and so the checksum, no longer match.
                const size_t i = 100;
                const uint8_t v = s.data->diskBytes[i];
                formats::putByte(track.bits, s.data->diskByteBits[i], v == 0x96 ? 0x97 : 0x96);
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
                const uint32_t end = (s.data->diskByteBits.back() + 8) % track.bits.size();
                track.weak.push_back({s.data->bit, end, f.value});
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
        found = true;
    }
    if (!found) error = where(f) + ": no such sector on the diskette";
    return found;
}

}  // namespace

bool applyDiskFaults(formats::Diskette& disk, const std::vector<DiskFault>& faults,
                     std::string& error) {
    using Kind = DiskFault::Kind;
    for (const auto& f : faults) {
        const int centre = 4 * f.track;
        if (f.kind == Kind::Blank) {
            for (int q = centre - 1; q <= centre + 1; ++q)
                if (q >= 0 && q < formats::Diskette::kQuarterTracks)
                    disk.quarterMap[q] = formats::Diskette::kNoTrack;
            continue;
        }
        formats::Track* track = disk.at(centre);
        if (!track) {
            error = where(f) + ": nothing is recorded on that track";
            return false;
        }
        switch (f.kind) {
            case Kind::OffCentre:
                track->centre += f.value;
                break;
            case Kind::NeedsTable:
                track->onlyTable = static_cast<int8_t>(f.value);
                break;
            default:
                if (!applySectorFault(*track, f, error)) return false;
                break;
        }
    }
    return true;
}

}  // namespace sim
