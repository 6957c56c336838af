// The file view of a run: the catalog on the image it wrote or read, with
// what of each file the image does not know, for the report and the map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/SectorVote.h"
#include "fs/Catalog.h"
#include "fs/DiskText.h"
#include "fs/SectorView.h"
#include "lib/pc/Files.h"
#include "record/Outcomes.h"
#include "record/WatchedFiles.h"

namespace record {

struct FileView {
    std::string image;  // the file it is the view of
    fs::SectorView view{35, 16};
    fs::Catalog catalog;
    fs::Charset charset = fs::Charset::Agat;
    // By SectorView::index: the files that hold each sector, and the file
    // system's own role in it.
    std::vector<std::vector<int>> owners;
    std::vector<std::optional<fs::SystemRole>> roles;

    std::string fileName(int index) const {
        return fs::fileNameText(catalog, catalog.files[static_cast<size_t>(index)], charset);
    }
};

// The image a run's file view is of: the one it wrote or added to, else the
// one it read; empty when it opened none.
std::string viewedImage(const std::vector<std::string>& written,
                        const std::vector<std::string>& read);

// The view of `image`, read through `host` as imgcat reads one; nothing
// when it cannot be read.
std::optional<FileView> fileViewOfImage(const std::string& image, pc::FileSystem& host,
                                        fs::Charset charset);

// The view of what a vote of captures decided (trackraw, rawconv), named
// after `image`.
FileView fileViewOfVote(const std::string& image, const formats::DiskDecision& decision,
                        fs::Charset charset);

}  // namespace record
