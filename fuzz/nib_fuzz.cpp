// The .nib loader. A .nib image has one size, so the input is taken as it
// is (any other size is refused), and its first 13,312 bytes, repeated round
// where it is shorter, as the records of two tracks, decoded and placed as
// the loader does each of its 35 (all 35 would make every input some
// twenty times slower under the sanitizers, for the same code). What loads
// is saved in every format.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/NibImage.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using formats::kNibTrackBytes;
    std::string reason;
    const auto asIs = formats::parseImage(formats::ImageFormat::Nib, std::span(data, size), reason);
    fuzz::require(asIs.has_value() == (size == formats::kNibImageBytes));
    if (size == 0) return 0;
    std::vector<uint8_t> records(2 * kNibTrackBytes);
    for (size_t i = 0; i < records.size(); ++i) records[i] = data[i % size];
    formats::Diskette disk;
    for (int t = 0; t < 2; ++t) {
        formats::Track track;
        track.bits = formats::nibTrackToBits(
            std::span<const uint8_t>(records).subspan(t * kNibTrackBytes).first<kNibTrackBytes>());
        disk.placeTrack(t, std::move(track));
    }
    fuzz::saveEveryWay(disk);
    return 0;
}
