// The file view: catalogs walked over a sector view made of the input, which
// holds a DOS 3.3 or ProDOS volume's sectors where the seeds put them, each
// known, unknown or not comparable. Whatever the sectors hold, the walk ends,
// names no sector outside the view, lists no sector of a file twice, and
// counts a file's unknown sectors among its own.
//
// Input: one byte of flags (bit 0: 13 sectors a track), then records of a
// track, a sector, a state (0 known, 1 unknown, 2 not comparable) and the
// sector's 256 bytes; a record cut short is filled with zeros. Every sector
// no record names is known and holds zeros.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "formats/ImageFiles.h"
#include "fs/Catalog.h"
#include "fs/DiskText.h"
#include "fs/OrderCheck.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int sectorsPerTrack = data[0] & 1 ? 13 : 16;
    std::vector<uint8_t> image(size_t{35} * sectorsPerTrack * fs::kSectorBytes, 0);
    std::vector<std::pair<int, fs::SectorState>> states;
    constexpr size_t kRecord = 3 + fs::kSectorBytes;
    for (size_t at = 1; at + 3 <= size; at += kRecord) {
        const int track = data[at] % 35, sector = data[at + 1] % sectorsPerTrack;
        const int index = track * sectorsPerTrack + sector;
        const size_t bytes = std::min(size - (at + 3), size_t{fs::kSectorBytes});
        std::copy_n(data + at + 3, bytes, image.begin() + index * fs::kSectorBytes);
        const int state = data[at + 2] % 3;
        if (state != 0) states.push_back({index, static_cast<fs::SectorState>(state)});
    }
    fs::SectorView view = fs::viewOfDosOrderSectors(image, 35, sectorsPerTrack);
    for (const auto& [index, state] : states) {
        const fs::SectorRef s = view.at(index);
        view.mark(s.track, s.sector, state);
    }

    const fs::Catalog catalog = fs::readCatalog(view);
    for (const fs::FileEntry& f : catalog.files) {
        std::set<std::pair<int, int>> mine;
        for (const fs::SectorRef& s : f.sectors) {
            fuzz::require(view.contains(s.track, s.sector));
            fuzz::require(mine.insert({s.track, s.sector}).second);
        }
        for (const fs::SectorRef& s : f.unknown) {
            fuzz::require(view.state(s.track, s.sector) != fs::SectorState::Known);
            if (!f.deleted) fuzz::require(mine.count({s.track, s.sector}) == 1);
        }
        fuzz::require(f.state == fs::FileState::Whole ? f.unknown.empty() : true);
        fs::fileNameText(catalog, f, fs::Charset::Agat);
        fs::fileNameText(catalog, f, fs::Charset::Apple);
        fs::typeText(catalog, f);
    }
    fuzz::require(catalog.problems.size() <= size_t{200} + size_t(view.sectorCount()));
    const fs::CatalogSummary sum = fs::summarize(catalog, view);
    fuzz::require(sum.outsideFiles >= 0 && sum.outsideFiles <= view.sectorCount());
    fuzz::require(sum.outsideFilesUnknown <= sum.outsideFiles);
    fs::volumeText(catalog);

    // The order check on the same sectors, as the type layer asks it.
    if (sectorsPerTrack == 16) {
        const fs::CatalogOrderCheck check;
        const auto choice =
            formats::chooseSectorOrder(formats::ImageFormat::ProdosOrder, image, &check);
        fuzz::require(choice.order == formats::ImageFormat::ProdosOrder || choice.byContent);
    }
    return 0;
}
