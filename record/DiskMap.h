// The disk map: a picture of the diskette with each sector coloured by its
// outcome in the run. As SVG: 35 rings, track 0 outermost, each of 16 cells
// in the order in which the sectors pass the head (physical 0 first, after a
// narrow gap at the top that holds the track numbers, then clockwise; a
// 13-sector track's ring has 13, by their numbers), with
// a title, a legend and the counts. As text: the same as a grid of 35 rows
// of 16 cells, for standard error.
#pragma once

#include <string>

#include "record/RunRecord.h"
#include "record/TextOut.h"

namespace record {

// The SVG's size in pixels and where its rings lie; the list of damaged
// files under the disk adds to its height.
constexpr double kMapWidth = 1180;
constexpr double kMapHeight = 880;
constexpr double kDiskCentreX = 440;
constexpr double kDiskCentreY = 470;
constexpr double kOuterRadius = 390;
constexpr double kInnerRadius = 110;
// The gap at the top, in degrees; the 16 cells share the rest.
constexpr double kGapDegrees = 8;

struct MapPoint {
    double x;
    double y;
};

// The middle of cell `cell` of a track's ring of `cells`: on a 16-sector
// track the cell of physical sector `cell`, on a 13-sector one of sector
// `cell`.
MapPoint cellCentre(int track, int cell, int cells = 16);

// "imgreadx - sample.dsk - 2025-12-25 14:20"
std::string mapTitle(const RunRecord& run);

std::string svgMap(const RunRecord& run);
// The same SVG, written into `out` as it is made.
void writeSvgMap(const RunRecord& run, TextOut& out);

// The height of the run's SVG: kMapHeight, and the lines of the list of
// damaged files under the disk.
double mapHeight(const RunRecord& run);

// With `colours` each cell carries its colour as a terminal's background.
std::string gridMap(const RunRecord& run, bool colours);

}  // namespace record
