// Loading and saving diskettes as image files, the format chosen by the
// file name's extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "formats/SectorImage.h"

namespace formats {

enum class ImageFormat {
    DosOrder,     // .dsk, .do
    ProdosOrder,  // .po
    Nib,          // .nib
    Woz,          // .woz (loads WOZ 1 and 2, saves WOZ 2)
};

// The format named by the path's extension, compared without regard to case.
std::optional<ImageFormat> imageFormatOf(const std::string& path);

// The largest image file a loader takes: larger than any 5.25-inch image,
// so a bigger file is not one of ours.
inline constexpr size_t kMaxImageBytes = 16 * 1024 * 1024;

// The diskette in an image held in memory. On failure returns nothing and
// sets `reason` to what is wrong (without the file's name).
std::optional<Diskette> parseImage(ImageFormat format, std::span<const uint8_t> data,
                                   std::string& reason);

// The image of a diskette in `format`; what the format could not hold is
// described in lines appended to `warnings`.
std::vector<uint8_t> encodeImage(const Diskette& diskette, ImageFormat format,
                                 std::vector<std::string>& warnings);

// Reads an image file into a diskette. Sector images are laid out as
// standard DOS 3.3 tracks. On failure returns nothing and sets `error` to a
// line naming the file and the reason. The file is only read.
std::optional<Diskette> loadDiskette(const std::string& path, std::string& error);

// Writes `data` to a fresh file next to `path` and renames it over `path`,
// so that a half-written file never stands under that name and a failure
// leaves whatever was there. False with `error` ("cannot save PATH: ...")
// when it cannot.
bool replaceFile(const std::string& path, std::span<const uint8_t> data, std::string& error);

// Writes the diskette as an image file. The data goes to a new file in the
// same folder that then replaces `path`, so a failed save leaves whatever
// was there before. Returns false with `error` set on failure; what the
// format could not hold (unreadable sectors, weak zones...) is described in
// lines appended to `warnings`.
bool saveDiskette(const Diskette& diskette, const std::string& path, std::string& error,
                  std::vector<std::string>& warnings);

}  // namespace formats
