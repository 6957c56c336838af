// The sector image loaders (.dsk/.do, .po and .d13), as the .nib target
// does: the input as it is, and repeated round to the size of a whole image,
// saved again from its first two tracks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/SectorImage.h"
#include "formats/ThirteenSectors.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using formats::ImageFormat;
    if (size == 0) return 0;
    // The first byte chooses the type, the rest is the image.
    constexpr ImageFormat kTypes[] = {ImageFormat::DosOrder, ImageFormat::ProdosOrder,
                                      ImageFormat::ThirteenSectors};
    const ImageFormat format = kTypes[data[0] % 3];
    const bool thirteen = format == ImageFormat::ThirteenSectors;
    const size_t imageBytes = thirteen ? formats::kThirteenImageBytes : formats::kSectorImageBytes;
    ++data;
    --size;
    std::string reason;
    const auto asIs = formats::parseImage(format, std::span(data, size), reason);
    fuzz::require(asIs.has_value() == (size == imageBytes));
    if (size == 0) return 0;
    std::vector<uint8_t> image(imageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = data[i % size];
    auto disk = formats::parseImage(format, image, reason);
    fuzz::require(disk.has_value());
    fuzz::keepFirstTracks(*disk, 2);
    // Every sector of the two tracks was written, so each reads back as it
    // was; the tracks left out read as the fill byte.
    std::vector<std::string> warnings;
    const std::vector<uint8_t> back = formats::encodeImage(*disk, format, warnings);
    fuzz::require(back.size() == image.size());
    const size_t kept =
        2 * (thirteen ? formats::kThirteenRecordBytes : size_t{formats::kTrackRecordBytes});
    fuzz::require(std::equal(back.begin(), back.begin() + kept, image.begin()));
    fuzz::require(std::all_of(back.begin() + kept, back.end(),
                              [](uint8_t b) { return b == formats::kUnreadableFill; }));
    return 0;
}
