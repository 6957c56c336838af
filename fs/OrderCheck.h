// The image-type layer's question, answered by the file view: what a file
// system on a sector image read in a given order shows of it. The programs
// and the simulator's loader hand it to the type layer, which so takes a
// sector image in the order its catalog shows.
#pragma once

#include <string>

#include "formats/ImageFiles.h"
#include "fs/SectorView.h"
#include "lib/pc/Console.h"

namespace fs {

class CatalogOrderCheck : public formats::FileSystemCheck {
public:
    // Whether the catalog holds together, and the known sectors of the file
    // system's own and of its live files.
    std::optional<formats::FileSystemFit> fit(std::span<const uint8_t> dosOrder) const override;
};

// The same answer for a view already made.
std::optional<formats::FileSystemFit> fileSystemFit(const SectorView& view);

// The programs' warning for a sector image taken in the order its catalog
// shows rather than the one its name says (`order` the one taken): two
// lines that name the image and the order.
void showOrderTaken(pc::Console& console, const std::string& path, formats::ImageFormat order);

}  // namespace fs
