#include "fs/SectorView.h"

#include <algorithm>

namespace fs {

namespace {

constexpr uint8_t kReadersFill = 0xBD;

}  // namespace

SectorView::SectorView(int tracks, int sectorsPerTrack)
    : tracks_(tracks),
      sectorsPerTrack_(sectorsPerTrack),
      bytes_(static_cast<size_t>(tracks) * sectorsPerTrack * kSectorBytes, 0),
      states_(static_cast<size_t>(tracks) * sectorsPerTrack, SectorState::Unknown) {}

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
    std::copy(bytes.begin(), bytes.end(),
              bytes_.begin() + static_cast<ptrdiff_t>(index(track, sector)) * kSectorBytes);
    states_[index(track, sector)] = SectorState::Known;
}

void SectorView::mark(int track, int sector, SectorState state) {
    if (contains(track, sector)) states_[index(track, sector)] = state;
}

SectorView viewOfDosOrderSectors(std::span<const uint8_t> dosOrder, int tracks,
                                 int sectorsPerTrack) {
    SectorView view(tracks, sectorsPerTrack);
    const size_t whole = std::min(dosOrder.size() / kSectorBytes, size_t(view.sectorCount()));
    for (size_t i = 0; i < whole; ++i) {
        const auto bytes = dosOrder.subspan(i * kSectorBytes, kSectorBytes);
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kReadersFill; }))
            continue;
        const SectorRef ref = view.at(static_cast<int>(i));
        view.set(ref.track, ref.sector, bytes);
    }
    return view;
}

}  // namespace fs
