// What the walks over a DOS catalog and a ProDOS directory share: the view
// they read, the catalog they fill, the sectors the file system keeps for
// itself, and a set of sectors a walk has passed.
#pragma once

#include <vector>

#include "fs/Catalog.h"

namespace fs {

// Sectors of a view, each in the set or not.
class SectorSet {
public:
    explicit SectorSet(const SectorView& view)
        : view_(view), in_(static_cast<size_t>(view.sectorCount()), false) {}
    bool has(SectorRef s) const { return in_[view_.index(s.track, s.sector)]; }
    // False when the sector was in the set already.
    bool add(SectorRef s) {
        const size_t i = view_.index(s.track, s.sector);
        if (in_[i]) return false;
        in_[i] = true;
        return true;
    }

private:
    const SectorView& view_;
    std::vector<bool> in_;
};

class CatalogWalk {
protected:
    CatalogWalk(const SectorView& view, Catalog& out) : view_(view), out_(out), system_(view) {
        out_.tracks = view.tracks();
        out_.sectorsPerTrack = view.sectorsPerTrack();
    }

    // A problem is named once; past a few for one file, or many for the
    // disk, it is only counted, so that a list of nothing but bad pointers
    // gives a short report.
    void problem(Problem::Kind kind, Place at, Place target = {}, int file = -1, int expected = 0,
                 int found = 0) {
        if (file >= 0 && static_cast<size_t>(file) >= perFile_.size()) perFile_.resize(file + 1);
        if (out_.problems.size() >= kMostProblems ||
            (file >= 0 && perFile_[file] >= kMostProblemsOfAFile)) {
            ++out_.problemsLeftOut;
            return;
        }
        if (file >= 0) ++perFile_[file];
        out_.problems.push_back({kind, at, target, file, expected, found});
    }
    void addSystem(SectorRef s, SystemRole role) {
        if (!view_.contains(s.track, s.sector) || !system_.add(s)) return;
        out_.system.push_back({s, role});
    }
    bool isSystem(SectorRef s) const { return system_.has(s); }
    bool known(SectorRef s) const { return !view_.known(s.track, s.sector).empty(); }

    const SectorView& view_;
    Catalog& out_;

private:
    static constexpr size_t kMostProblems = 200;
    static constexpr int kMostProblemsOfAFile = 8;

    SectorSet system_;
    std::vector<int> perFile_;
};

// The walks themselves; each returns false, leaving `out` as it found it
// but for the view's size, when the view holds no file system of its kind.
bool readDosCatalog(const SectorView& view, Catalog& out);
bool readProdosCatalog(const SectorView& view, Catalog& out);

// After a walk has found every file: each file's unknown sectors put in
// order, and the sectors two live files hold named.
void settleOwners(Catalog& out, const SectorView& view);

}  // namespace fs
