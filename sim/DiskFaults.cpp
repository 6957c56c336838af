#include "sim/DiskFaults.h"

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
                addWeakZone(track, {s.data->bit, end, f.value});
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
        if (f.kind != Kind::Weak) formats::refreshSector(track.bits, s);
        found = true;
    }
    if (!found) error = where(f) + ": no such sector with a readable address field on the diskette";
    return found;
}

}  // namespace

bool applyDiskFaults(formats::Diskette& disk, const std::vector<DiskFault>& faults,
                     std::string& error) {
    using Kind = DiskFault::Kind;
    // Each track is scanned once, however many faults name it.
    std::map<const formats::Track*, std::vector<formats::SectorLocation>> scans;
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
            default: {
                auto scan = scans.find(track);
                if (scan == scans.end())
                    scan = scans.emplace(track, formats::scanTrack(track->bits)).first;
                if (!applySectorFault(*track, scan->second, f, error)) return false;
                break;
            }
        }
    }
    return true;
}

}  // namespace sim
