#include "fs/Catalog.h"

#include <algorithm>

#include "fs/CatalogWalk.h"

namespace fs {

bool isStructural(Problem::Kind kind) {
    switch (kind) {
        case Problem::Kind::VtocUnknown:
        case Problem::Kind::CatalogUnknown:
        case Problem::Kind::CatalogResumed:
        case Problem::Kind::ListUnknown:
        case Problem::Kind::VolumeLarger:
            return false;
        default:
            return true;
    }
}

bool Catalog::holdsTogether() const {
    if (!found()) return false;
    for (const Problem& p : problems)
        if (isStructural(p.kind)) return false;
    return problemsLeftOut == 0;
}

void settleOwners(Catalog& out, const SectorView& view) {
    for (FileEntry& f : out.files) {
        std::sort(f.unknown.begin(), f.unknown.end(), [](SectorRef a, SectorRef b) {
            return a.track != b.track ? a.track < b.track : a.sector < b.sector;
        });
        std::sort(f.unknownBlocks.begin(), f.unknownBlocks.end());
    }
    const auto owners = sectorOwners(out, view.sectorCount());
    // A ProDOS block is named once, by its first half.
    std::vector<bool> named(owners.size(), false);
    for (size_t i = 0; i < owners.size(); ++i) {
        if (owners[i].size() < 2 || named[i]) continue;
        const SectorRef s = view.at(static_cast<int>(i));
        Place at = Place::ofSector(s);
        if (out.kind == FileSystemKind::Prodos) {
            for (int b = s.track * 8; b < s.track * 8 + 8; ++b) {
                const auto halves = blockSectors(b);
                if (halves[0] == s || halves[1] == s) {
                    at = Place::ofBlock(b);
                    for (SectorRef h : halves) named[view.index(h.track, h.sector)] = true;
                }
            }
        }
        out.problems.push_back({Problem::Kind::SectorShared, at, {}, owners[i][1]});
    }
}

Catalog readCatalog(const SectorView& view) {
    Catalog prodos;
    if (readProdosCatalog(view, prodos)) {
        settleOwners(prodos, view);
        return prodos;
    }
    Catalog dos;
    if (readDosCatalog(view, dos)) {
        settleOwners(dos, view);
        return dos;
    }
    Catalog none;
    none.tracks = view.tracks();
    none.sectorsPerTrack = view.sectorsPerTrack();
    return none;
}

std::vector<std::vector<int>> sectorOwners(const Catalog& catalog, int sectorCount) {
    std::vector<std::vector<int>> owners(static_cast<size_t>(sectorCount));
    for (size_t f = 0; f < catalog.files.size(); ++f) {
        const FileEntry& file = catalog.files[f];
        if (file.deleted) continue;
        for (SectorRef s : file.sectors) {
            const int i = s.track * catalog.sectorsPerTrack + s.sector;
            if (i < 0 || i >= sectorCount) continue;
            auto& list = owners[static_cast<size_t>(i)];
            if (list.empty() || list.back() != static_cast<int>(f))
                list.push_back(static_cast<int>(f));
        }
    }
    return owners;
}

std::vector<std::optional<SystemRole>> systemRoles(const Catalog& catalog, int sectorCount) {
    std::vector<std::optional<SystemRole>> roles(static_cast<size_t>(sectorCount));
    for (const SystemSector& s : catalog.system) {
        const int i = s.sector.track * catalog.sectorsPerTrack + s.sector.sector;
        if (i >= 0 && i < sectorCount) roles[static_cast<size_t>(i)] = s.role;
    }
    return roles;
}

CatalogSummary summarize(const Catalog& catalog, const SectorView& view) {
    CatalogSummary sum;
    for (const FileEntry& f : catalog.files) {
        if (f.deleted) {
            ++sum.deleted;
            continue;
        }
        switch (f.state) {
            case FileState::Whole:
                ++sum.whole;
                break;
            case FileState::Damaged:
                ++sum.damaged;
                break;
            case FileState::Lost:
                ++sum.lost;
                break;
        }
    }
    const auto owners = sectorOwners(catalog, view.sectorCount());
    for (int i = 0; i < view.sectorCount(); ++i) {
        if (!owners[static_cast<size_t>(i)].empty()) continue;
        ++sum.outsideFiles;
        const SectorRef s = view.at(i);
        if (view.state(s.track, s.sector) != SectorState::Known) ++sum.outsideFilesUnknown;
    }
    return sum;
}

std::string_view kindName(const Catalog& catalog) {
    switch (catalog.kind) {
        case FileSystemKind::Dos33:
            return catalog.sectorsPerTrack == 13 ? "dos32" : "dos33";
        case FileSystemKind::Prodos:
            return "prodos";
        case FileSystemKind::None:
            break;
    }
    return "none";
}

std::string_view problemName(Problem::Kind kind) {
    static constexpr std::string_view kNames[] = {
        "vtoc_unknown",
        "catalog_unknown",
        "catalog_resumed",
        "list_unknown",
        "pointer_out_of_range",
        "points_at_system",
        "loop",
        "listed_twice",
        "sector_shared",
        "list_offset",
        "count_differs",
        "file_count_differs",
        "longer_than_disk",
        "bad_directory",
        "bad_entry",
        "volume_larger",
    };
    return kNames[static_cast<size_t>(kind)];
}

std::string_view stateName(FileState state) {
    switch (state) {
        case FileState::Damaged:
            return "damaged";
        case FileState::Lost:
            return "lost";
        case FileState::Whole:
            break;
    }
    return "whole";
}

std::string_view roleName(SystemRole role) {
    static constexpr std::string_view kNames[] = {"vtoc", "catalog", "boot_blocks",
                                                  "volume_directory", "bitmap"};
    return kNames[static_cast<size_t>(role)];
}

}  // namespace fs
