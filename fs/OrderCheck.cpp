#include "fs/OrderCheck.h"

#include "fs/Catalog.h"

namespace fs {

std::optional<formats::FileSystemFit> CatalogOrderCheck::fit(
    std::span<const uint8_t> dosOrder) const {
    return fileSystemFit(viewOfDosOrderSectors(dosOrder));
}

std::optional<formats::FileSystemFit> fileSystemFit(const SectorView& view) {
    const Catalog catalog = readCatalog(view);
    if (!catalog.found()) return std::nullopt;
    const auto owners = sectorOwners(catalog, view.sectorCount());
    const auto roles = systemRoles(catalog, view.sectorCount());
    int held = 0;
    for (int i = 0; i < view.sectorCount(); ++i) {
        const SectorRef s = view.at(i);
        if ((!owners[i].empty() || roles[i]) && view.state(s.track, s.sector) == SectorState::Known)
            ++held;
    }
    return formats::FileSystemFit{catalog.holdsTogether(), held};
}

}  // namespace fs

namespace fs {

void showOrderTaken(pc::Console& console, const std::string& path, formats::ImageFormat order) {
    const bool dos = order == formats::ImageFormat::DosOrder;
    console.text("Образ \"");
    console.text(path);
    console.text(dos ? "\" хранит секторы в порядке DOS, а не ProDOS, как говорит"
                     : "\" хранит секторы в порядке ProDOS, а не DOS, как говорит");
    console.newline();
    console.line(dos ? "его имя: так показывает его каталог. Образ читается в порядке DOS."
                     : "его имя: так показывает его каталог. Образ читается в порядке ProDOS.");
}

}  // namespace fs
