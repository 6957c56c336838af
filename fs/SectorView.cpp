#include "fs/SectorView.h"

#include <algorithm>
#include <utility>

namespace fs {

namespace {

constexpr uint8_t kReadersFill = 0xBD;

}  // namespace

// The bytes are made when the first sector is set: a view that stays
// unknown, or that is only a place for another to be moved into, costs no
// 140 KB.
SectorView::SectorView(int tracks, int sectorsPerTrack)
    : tracks_(tracks),
      sectorsPerTrack_(sectorsPerTrack),
      states_(static_cast<size_t>(tracks) * sectorsPerTrack, SectorState::Unknown) {}

SectorView::SectorView(int tracks, int sectorsPerTrack, std::vector<uint8_t> bytes)
    : tracks_(tracks),
      sectorsPerTrack_(sectorsPerTrack),
      bytes_(std::move(bytes)),
      states_(static_cast<size_t>(tracks) * sectorsPerTrack, SectorState::Unknown) {
    const size_t whole = std::min(bytes_.size() / kSectorBytes, states_.size());
    // The bytes of a sector that is not known are never shown: what lies
    // there (the fill, a piece of a sector) stays.
    bytes_.resize(states_.size() * kSectorBytes);
    for (size_t i = 0; i < whole; ++i) {
        const auto sector = std::span(bytes_).subspan(i * kSectorBytes, kSectorBytes);
        if (!std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == kReadersFill; }))
            states_[i] = SectorState::Known;
    }
}

SectorState SectorView::state(int track, int sector) const {
    return contains(track, sector) ? states_[index(track, sector)] : SectorState::Unknown;
}

std::span<const uint8_t> SectorView::known(int track, int sector) const {
    if (state(track, sector) != SectorState::Known) return {};
    return std::span(bytes_).subspan(static_cast<size_t>(index(track, sector)) * kSectorBytes,
                                     kSectorBytes);
}

void SectorView::set(int track, int sector, std::span<const uint8_t> bytes) {
    if (!contains(track, sector) || bytes.size() != kSectorBytes) return;
    if (bytes_.empty()) bytes_.resize(states_.size() * kSectorBytes);
    std::copy(bytes.begin(), bytes.end(),
              bytes_.begin() + static_cast<ptrdiff_t>(index(track, sector)) * kSectorBytes);
    states_[index(track, sector)] = SectorState::Known;
}

void SectorView::mark(int track, int sector, SectorState state) {
    if (!contains(track, sector)) return;
    // A sector marked known shows the zeros that stand where none was set.
    if (state == SectorState::Known && bytes_.empty()) bytes_.resize(states_.size() * kSectorBytes);
    states_[index(track, sector)] = state;
}

SectorView viewOfDosOrderSectors(std::span<const uint8_t> dosOrder, int tracks,
                                 int sectorsPerTrack) {
    const size_t held =
        std::min(dosOrder.size(), static_cast<size_t>(tracks) * sectorsPerTrack * kSectorBytes);
    return SectorView(tracks, sectorsPerTrack,
                      std::vector<uint8_t>(dosOrder.begin(), dosOrder.begin() + held));
}

SectorView viewOfDosOrderSectors(std::vector<uint8_t>&& dosOrder, int tracks,
                                 int sectorsPerTrack) {
    return SectorView(tracks, sectorsPerTrack, std::move(dosOrder));
}

}  // namespace fs
