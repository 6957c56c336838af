#include "formats/TrackScanner.h"

#include <algorithm>
#include <span>

#include "formats/TrackBuilder.h"

namespace formats {
namespace {

// Cell budget of one sector with room to spare: address field, a full data
// search window of self-sync bytes, data field.
constexpr uint32_t kSectorCells =
    14 * 8 + kDataFieldSearchBytes * 10 + (3 + kDataFieldBytes + 3) * 8;

bool matches(const std::vector<ReadByte>& bytes, size_t at, std::span<const uint8_t> pattern) {
    if (at + pattern.size() > bytes.size()) return false;
    for (size_t k = 0; k < pattern.size(); ++k)
        if (bytes[at + k].value != pattern[k]) return false;
    return true;
}

// The 8 bit cells from `bit` on, most significant first, round the track.
uint8_t byteAt(const TrackBits& bits, uint32_t bit) {
    uint8_t value = 0;
    for (uint32_t k = 0; k < 8; ++k)
        value = static_cast<uint8_t>((value << 1) | bits.get((uint64_t{bit} + k) % bits.size()));
    return value;
}

// Volume, track, sector and checksum from the 8 address bytes byte(0) to byte(7).
template <typename ByteAt>
void decodeAddress(SectorLocation& s, ByteAt byte) {
    std::array<uint8_t, 4> values{};
    for (int k = 0; k < 4; ++k) values[k] = decodeFourAndFour(byte(2 * k), byte(2 * k + 1));
    s.volume = values[0];
    s.track = values[1];
    s.sector = values[2];
    s.checksumOk = (values[0] ^ values[1] ^ values[2]) == values[3];
}

std::shared_ptr<const DataFieldLocation> findDataField(const std::vector<ReadByte>& bytes,
                                                       size_t from) {
    const size_t end = std::min(bytes.size(), from + kDataFieldSearchBytes);
    for (size_t i = from; i < end; ++i) {
        if (matches(bytes, i, kAddressPrologue)) return nullptr;
        if (!matches(bytes, i, kDataPrologue)) continue;
        const size_t first = i + kDataPrologue.size();
        if (first + kDataFieldBytes > bytes.size()) return nullptr;
        auto field = std::make_shared<DataFieldLocation>();
        DataFieldLocation& d = *field;
        d.bit = bytes[i].bit;
        for (int k = 0; k < kDataFieldBytes; ++k) {
            d.diskBytes[k] = bytes[first + k].value;
            d.diskByteBits[k] = bytes[first + k].bit;
        }
        d.checksumOk = decodeDataField(d.diskBytes, d.data);
        d.epilogueOk = matches(bytes, first + kDataFieldBytes, std::span(kEpilogue).first<2>());
        return field;
    }
    return nullptr;
}

}  // namespace

std::vector<ReadByte> readBytes(const TrackBits& bits, uint32_t startBit, uint32_t cellCount) {
    std::vector<ReadByte> out;
    const uint32_t size = bits.size();
    if (size == 0) return out;
    uint32_t pos = startBit % size;
    uint8_t reg = 0;
    uint32_t byteStart = 0;
    for (uint32_t n = 0; n < cellCount; ++n) {
        const bool cell = bits.get(pos);
        if (reg == 0 && cell) byteStart = n;
        reg = static_cast<uint8_t>((reg << 1) | cell);
        if (reg & 0x80) {
            out.push_back(
                {reg, static_cast<uint32_t>((uint64_t{startBit} + byteStart) % size), byteStart});
            reg = 0;
        }
        if (++pos == size) pos = 0;
    }
    return out;
}

std::vector<SectorLocation> scanTrack(const TrackBits& bits) {
    std::vector<SectorLocation> found;
    const uint32_t size = bits.size();
    if (size == 0) return found;
    // Address fields are taken from one revolution plus a sector, and the
    // read goes a sector further so the last of them has its data field.
    const uint32_t addressWindow = size + kSectorCells;
    const std::vector<ReadByte> bytes = readBytes(bits, 0, addressWindow + kSectorCells);

    // Within the first revolution every field begins at a new bit; after it
    // the read meets fields again, and takes only those whose first copy it
    // missed. A map of the bits where fields begin answers that at once.
    std::vector<bool> fieldAt(size, false);
    size_t firstRevolution = 0;  // fields found before the read came round
    for (size_t i = 0; i < bytes.size() && bytes[i].offset < addressWindow; ++i) {
        if (!matches(bytes, i, kAddressPrologue)) continue;
        const size_t first = i + kAddressPrologue.size();
        if (first + 8 > bytes.size()) break;
        const uint32_t at = bytes[i].bit;
        if (fieldAt[at]) continue;
        fieldAt[at] = true;
        if (bytes[i].offset < size) firstRevolution = found.size() + 1;

        SectorLocation s{};
        s.bit = at;
        for (int k = 0; k < 8; ++k) s.addressByteBits[k] = bytes[first + k].bit;
        decodeAddress(s, [&](int k) { return bytes[first + k].value; });
        s.epilogueOk = matches(bytes, first + 8, std::span(kEpilogue).first<2>());
        s.data = findDataField(bytes, first + 8);
        found.push_back(std::move(s));
    }
    // Those of the first revolution are in order; the few found after it
    // begin near bit 0 and are merged in. A track shorter than the extra
    // read comes round more than once, and its few fields are sorted.
    const auto byBit = [](const SectorLocation& a, const SectorLocation& b) {
        return a.bit < b.bit;
    };
    if (size >= kSectorCells)
        std::inplace_merge(found.begin(),
                           found.begin() + static_cast<std::ptrdiff_t>(firstRevolution),
                           found.end(), byBit);
    else
        std::sort(found.begin(), found.end(), byBit);
    return found;
}

void refreshSector(const TrackBits& bits, SectorLocation& s) {
    if (bits.size() == 0) return;
    decodeAddress(s, [&](int k) { return byteAt(bits, s.addressByteBits[k]); });
    if (!s.data) return;
    auto d = std::make_shared<DataFieldLocation>(*s.data);
    for (int k = 0; k < kDataFieldBytes; ++k) d->diskBytes[k] = byteAt(bits, d->diskByteBits[k]);
    d->checksumOk = decodeDataField(d->diskBytes, d->data);
    s.data = std::move(d);
}

DecodedSectors<kSectorsPerTrack> decodeSectors(const TrackBits& bits, int expectedTrack) {
    DecodedSectors<kSectorsPerTrack> sectors;
    for (const SectorLocation& s : scanTrack(bits)) {
        if (!s.checksumOk || s.sector >= kSectorsPerTrack || sectors.intact(s.sector)) continue;
        if (expectedTrack >= 0 && s.track != expectedTrack) continue;
        if (!s.data || !s.data->checksumOk) continue;
        sectors.set(s.sector, s.data->data);
    }
    return sectors;
}

}  // namespace formats
