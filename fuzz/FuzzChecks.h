// What every fuzz target checks of a diskette that loaded: each saver takes
// it and gives an image of its format's size, and the WOZ file it saves to
// loads again with the same bits at every quarter track (as many, as many
// of them ones: the saver may start a track elsewhere). A failed check
// stops the fuzzer with the input that caused it.
#pragma once

#include <bit>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "formats/Diskette.h"
#include "formats/ImageFiles.h"
#include "formats/NibImage.h"
#include "formats/SectorImage.h"
#include "formats/ThirteenSectors.h"

namespace fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

// The size and the number of ones of a stream, which turning it keeps.
inline std::pair<uint32_t, size_t> ones(const formats::TrackBits& bits) {
    size_t n = 0;
    for (const uint8_t b : bits.bytes()) n += static_cast<size_t>(std::popcount(b));
    return {bits.size(), n};
}

// The diskette heard only at its first `tracks` tracks: the savers then
// have that many to scan, which keeps a whole-image target quick.
inline void keepFirstTracks(formats::Diskette& disk, int tracks) {
    for (int q = 4 * tracks - 2; q < formats::Diskette::kQuarterTracks; ++q)
        disk.quarterMap[q] = formats::Diskette::kNoTrack;
}

inline void saveEveryWay(const formats::Diskette& disk) {
    using formats::ImageFormat;
    std::vector<std::string> warnings;
    for (const auto format : {ImageFormat::DosOrder, ImageFormat::ProdosOrder, ImageFormat::Nib,
                              ImageFormat::Nb2, ImageFormat::ThirteenSectors})
        require(formats::encodeImage(disk, format, warnings).size() == formats::imageBytesOf(format));
    const std::vector<uint8_t> woz = formats::encodeImage(disk, ImageFormat::Woz, warnings);
    std::string reason;
    const auto back = formats::parseImage(ImageFormat::Woz, woz, reason);
    require(back.has_value());
    for (int q = 0; q < formats::Diskette::kQuarterTracks; ++q) {
        const formats::Track* was = disk.at(q);
        const formats::Track* is = back->at(q);
        require((was == nullptr) == (is == nullptr));
        // The saver starts the track where it chose: the same bits, turned.
        if (was != nullptr) require(ones(was->bits) == ones(is->bits));
    }
}

}  // namespace fuzz
