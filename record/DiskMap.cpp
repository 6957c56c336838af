#include "record/DiskMap.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "formats/Encoding.h"
#include "formats/SectorOrder.h"
#include "lib/pc/Printable.h"
#include "record/TextOut.h"

namespace record {

namespace {

// The cells of a 13-sector track's ring.
constexpr int kThirteenCells = formats::kFiveAndThreeTraits.sectors;
constexpr double kRingWidth = (kOuterRadius - kInnerRadius) / kTracks;
constexpr double kCellDegrees = (360.0 - kGapDegrees) / kSectors;

// Where physical sector 0 begins: the gap is centred on the top.
constexpr double kFirstCellDegrees = -90.0 + kGapDegrees / 2;

// The angle a cell of a ring of `cells` cells takes: whole degrees on a
// 16-sector track, not on a 13-sector one.
constexpr double cellDegrees(int cells) {
    return (360.0 - kGapDegrees) / cells;
}

// The result of a track's cell `cell`: physical sector `cell` of a
// 16-sector track, in the order its sectors pass the head; sector `cell` of
// a 13-sector one, by number (DOS 3.2 lays them round the track in another
// order, and numbers them in its image's order).
const SectorResult& resultOf(const RunRecord& run, int track, int cell) {
    const formats::Encoding code = run.sectorsOf(track) == kSectors
                                       ? formats::Encoding::SixAndTwo
                                       : formats::Encoding::FiveAndThree;
    return run.sectors()[track][formats::recordSectorOf(code, cell)];
}

// The cells round the outside are labelled for the kind most tracks are.
bool mostlyThirteen(const RunRecord& run) {
    int thirteen = 0;
    for (int t = 0; t < kTracks; ++t) thirteen += run.sectorsOf(t) != kSectors;
    return 2 * thirteen > kTracks;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

MapPoint polar(double radius, double degrees) {
    return {kDiskCentreX + radius * std::cos(radians(degrees)),
            kDiskCentreY + radius * std::sin(radians(degrees))};
}

std::string hexColour(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// Perceived lightness, 0 to 1: marks and digits go dark on light cells,
// light on dark ones.
bool isDark(uint32_t rgb) {
    const double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0,
                 b = (rgb & 0xFF) / 255.0;
    return 0.299 * r + 0.587 * g + 0.114 * b < 0.5;
}

// Text of a name or label inside the SVG.
std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control bytes have no place in XML 1.0; a name holding
                // them is shown with a stand-in.
                out += c < 0x20 ? '?' : static_cast<char>(c);
                break;
        }
    }
    return out;
}

// The image the map is of: the one the run wrote or added to, else the one
// it read; rawconv shows both.
std::string imageName(const RunRecord& run) {
    std::string read, written;
    for (const ImageFile& f : run.images()) {
        std::string& slot = f.use == FileUse::Read ? read : written;
        if (slot.empty()) slot = f.name;
    }
    if (run.kind() == ProgramKind::RawConv && !read.empty() && !written.empty())
        return read + " -> " + written;
    if (!written.empty()) return written;
    if (!read.empty()) return read;
    return "(no image)";
}

// "2025-12-25 14:20" from the ISO start time.
std::string dateOf(const RunRecord& run) {
    std::string d = run.info().started.substr(0, 16);
    if (d.size() > 10) d[10] = ' ';
    return d;
}

// trackraw and rawconv show in each cell how many intact reads the captures
// gave the sector.
bool showsReads(const RunRecord& run) {
    return run.kind() == ProgramKind::TrackRaw || run.kind() == ProgramKind::RawConv;
}

void appendPoint(TextOut& out, const MapPoint& p) {
    out.fixed2(p.x);
    out.put(',');
    out.fixed2(p.y);
}

// A length of the picture that is a whole number of pixels.
void appendWhole(TextOut& out, double pixels) {
    out.number(static_cast<int64_t>(std::llround(pixels)));
}

void appendf(std::string& out, const char* format, auto... values) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, values...);
    if (n > 0) out.append(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

std::string patternId(Outcome o) {
    return "p-" + std::string(look(o).name);
}

void definePattern(TextOut& out, Outcome o) {
    const OutcomeLook& l = look(o);
    if (l.pattern == Pattern::None) return;
    const char* mark = isDark(l.colour) ? "#ffffff" : "#333333";
    out.put("<pattern id=\"");
    out.put(patternId(o));
    out.put("\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">");
    out.put("<rect width=\"8\" height=\"8\" fill=\"");
    out.put(hexColour(l.colour));
    out.put("\"/>");
    switch (l.pattern) {
        case Pattern::Dots:
            out.put("<circle cx=\"4\" cy=\"4\" r=\"1.1\" fill=\"");
            out.put(mark);
            out.put("\"/>");
            break;
        case Pattern::Stripes:
            out.put("<path d=\"M0,8 L8,0 M-1,1 L1,-1 M7,9 L9,7\" stroke=\"");
            out.put(mark);
            out.put("\" stroke-width=\"1\"/>");
            break;
        case Pattern::Cross:
            out.put("<path d=\"M0,0 L8,8 M0,8 L8,0\" stroke=\"");
            out.put(mark);
            out.put("\" stroke-width=\"0.7\"/>");
            break;
        case Pattern::None:
            break;
    }
    out.put("</pattern>\n");
}

std::string fillOf(Outcome o) {
    return look(o).pattern == Pattern::None ? hexColour(look(o).colour)
                                            : "url(#" + patternId(o) + ")";
}

// The names of the view's files as a map shows them, each made once: a
// file holds many cells.
std::vector<std::string> holderNames(const RunRecord& run) {
    std::vector<std::string> names;
    if (!run.fileView()) return names;
    const FileView& v = *run.fileView();
    names.reserve(v.catalog.files.size());
    for (size_t k = 0; k < v.catalog.files.size(); ++k)
        names.push_back(escaped(pc::printable(v.fileName(static_cast<int>(k)))));
    return names;
}

// What holds a sector (by its index in the track's record) in the file
// view: " - file NAME", " - files A, B", " - catalog"; nothing for a sector
// outside every file or the view. `names`: holderNames().
void appendHolderNote(TextOut& out, const RunRecord& run, const std::vector<std::string>& names,
                      int track, int sector) {
    if (!run.fileView()) return;
    const FileView& v = *run.fileView();
    if (!v.view.contains(track, sector)) return;
    const int i = v.view.index(track, sector);
    const auto& owners = v.owners[static_cast<size_t>(i)];
    if (!owners.empty()) {
        out.put(owners.size() == 1 ? " - file " : " - files ");
        for (size_t k = 0; k < owners.size(); ++k) {
            if (k > 0) out.put(", ");
            out.put(names[static_cast<size_t>(owners[k])]);
        }
    } else if (const auto role = v.roles[static_cast<size_t>(i)]) {
        static constexpr const char* kRoles[] = {"VTOC", "catalog", "boot blocks",
                                                 "volume directory", "volume bitmap"};
        out.put(" - ");
        out.put(kRoles[static_cast<size_t>(*role)]);
    }
}

// The files of the view that are damaged or lost, each with the sectors the
// image does not know: the lines of the list under the disk.
std::vector<std::string> damagedFiles(const RunRecord& run) {
    std::vector<std::string> lines;
    if (!run.fileView()) return lines;
    const FileView& v = *run.fileView();
    for (size_t f = 0; f < v.catalog.files.size(); ++f) {
        const fs::FileEntry& file = v.catalog.files[f];
        if (file.deleted || file.state == fs::FileState::Whole) continue;
        std::string line = pc::printable(v.fileName(static_cast<int>(f)));
        line += file.state == fs::FileState::Lost ? " (lost)" : " (damaged)";
        if (!file.unknown.empty()) {
            line += ": not known ";
            for (size_t k = 0; k < file.unknown.size(); ++k) {
                if (k > 0) line += ", ";
                line += std::to_string(file.unknown[k].track) + "/" +
                        std::to_string(file.unknown[k].sector);
            }
        } else {
            line += ": its lists cannot be followed";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// At most this many files are listed under the disk, so that a hostile
// catalog of thousands of entries draws a map of a sensible size.
constexpr size_t kMostListedFiles = 40;
// The list's lines, wrapped at this many characters.
constexpr size_t kListLineCharacters = 150;
constexpr double kListLineHeight = 16;

// The damaged files' lines, wrapped and cut to kMostListedFiles files.
std::vector<std::string> listLines(const RunRecord& run) {
    const std::vector<std::string> files = damagedFiles(run);
    std::vector<std::string> lines;
    if (files.empty()) return lines;
    lines.push_back("Damaged files (" + std::to_string(files.size()) + "), with the sectors " +
                    "(track/sector) the image does not know:");
    for (size_t f = 0; f < files.size() && f < kMostListedFiles; ++f) {
        const std::string& text = files[f];
        for (size_t at = 0; at < text.size(); at += kListLineCharacters) {
            size_t end = std::min(text.size(), at + kListLineCharacters);
            // A UTF-8 character is not cut in two.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            lines.push_back((at == 0 ? "  " : "      ") + text.substr(at, end - at));
            at = end - kListLineCharacters;
        }
    }
    if (files.size() > kMostListedFiles)
        lines.push_back("and " + std::to_string(files.size() - kMostListedFiles) + " more");
    return lines;
}

// The cell's tooltip: which sector it is and how it fared. `names`:
// holderNames().
void appendCellNote(TextOut& out, const RunRecord& run, const std::vector<std::string>& names,
                    int track, int physical, const SectorResult& r, std::string_view label) {
    out.put("track ");
    out.number(track);
    out.put(", sector ");
    if (run.sectorsOf(track) == kSectors) {
        out.number(formats::kDosLogicalOfPhysical[physical]);
        out.put(" (physical ");
        out.number(physical);
        out.put(')');
    } else {
        out.number(physical);
    }
    out.put(": ");
    out.put(label);
    if (showsReads(run) && r.outcome != Outcome::NotReached) {
        out.put(", intact reads ");
        out.number(r.reads);
    } else if (r.pass > 0) {
        out.put(run.kind() == ProgramKind::ImgWrite ? ", attempt " : ", pass ");
        out.number(r.pass);
    }
    const formats::Encoding code = run.sectorsOf(track) == kSectors
                                       ? formats::Encoding::SixAndTwo
                                       : formats::Encoding::FiveAndThree;
    appendHolderNote(out, run, names, track, formats::recordSectorOf(code, physical));
}

}  // namespace

MapPoint cellCentre(int track, int cell, int cells) {
    const double radius = kOuterRadius - (track + 0.5) * kRingWidth;
    return polar(radius, kFirstCellDegrees + (cell + 0.5) * cellDegrees(cells));
}

std::string mapTitle(const RunRecord& run) {
    // A name is the user's bytes: made valid text before it goes into XML or
    // onto a terminal.
    return run.info().program + " - " + pc::printable(imageName(run)) + " - " + dateOf(run);
}

double mapHeight(const RunRecord& run) {
    const size_t lines = listLines(run).size();
    return lines == 0 ? kMapHeight : kMapHeight + 10 + kListLineHeight * lines;
}

void writeSvgMap(const RunRecord& run, TextOut& out) {
    const std::vector<std::string> list = listLines(run);
    const double height = mapHeight(run);
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"");
    appendWhole(out, kMapWidth);
    out.put("\" height=\"");
    appendWhole(out, height);
    out.put("\" viewBox=\"0 0 ");
    appendWhole(out, kMapWidth);
    out.put(' ');
    appendWhole(out, height);
    out.put("\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n");
    const std::string title = escaped(mapTitle(run));
    out.put("<title>");
    out.put(title);
    out.put("</title>\n<defs>\n");
    const auto outcomes = outcomesOf(run.kind());
    for (Outcome o : outcomes) definePattern(out, o);
    out.put("</defs>\n");
    out.put("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    out.put("<text x=\"20\" y=\"32\" font-size=\"20\" font-weight=\"bold\">");
    out.put(title);
    out.put("</text>\n");

    // The diskette: its grey shows between the cells.
    // Its radii are whole pixels, written with one decimal.
    static_assert(kOuterRadius == static_cast<int>(kOuterRadius) &&
                  kInnerRadius == static_cast<int>(kInnerRadius));
    const auto disc = [&out](double radius, const char* fill) {
        out.put("<circle cx=\"");
        appendWhole(out, kDiskCentreX);
        out.put("\" cy=\"");
        appendWhole(out, kDiskCentreY);
        out.put("\" r=\"");
        appendWhole(out, radius);
        out.put(".0\" fill=\"");
        out.put(fill);
        out.put("\"/>\n");
    };
    disc(kOuterRadius + 1, "#8c8c8c");
    disc(kInnerRadius - 1, "#ffffff");

    // The cells. A ring's cells are one shape turned by whole steps of 22
    // degrees (of 27.08 on a 13-sector track), so each ring's shape is drawn
    // once, for its first cell, and every cell is that shape turned into its
    // place.
    static_assert(static_cast<int>(kCellDegrees) == kCellDegrees);
    const double a0 = radians(kFirstCellDegrees);
    out.put("<defs>\n");
    for (int t = 0; t < kTracks; ++t) {
        const double a1 = radians(kFirstCellDegrees + cellDegrees(run.sectorsOf(t)));
        const double outer = kOuterRadius - t * kRingWidth;
        const double inner = outer - kRingWidth;
        const auto at = [](double radius, double a) {
            return MapPoint{kDiskCentreX + radius * std::cos(a),
                            kDiskCentreY + radius * std::sin(a)};
        };
        out.put("<path id=\"r");
        out.number(t);
        out.put("\" d=\"M");
        appendPoint(out, at(outer, a0));
        out.put(" A");
        appendPoint(out, {outer, outer});
        out.put(" 0 0 1 ");
        appendPoint(out, at(outer, a1));
        out.put(" L");
        appendPoint(out, at(inner, a1));
        out.put(" A");
        appendPoint(out, {inner, inner});
        out.put(" 0 0 0 ");
        appendPoint(out, at(inner, a0));
        out.put(" Z\"/>\n");
    }
    out.put("</defs>\n");
    std::array<std::string, kOutcomes> fills, labels;
    for (int o = 0; o < kOutcomes; ++o) {
        fills[o] = fillOf(static_cast<Outcome>(o));
        labels[o] = escaped(look(static_cast<Outcome>(o)).label);
    }
    const std::string aboutCentre = " " + std::to_string(static_cast<int>(kDiskCentreX)) + " " +
                                    std::to_string(static_cast<int>(kDiskCentreY)) + ")\" fill=\"";
    const std::vector<std::string> names = holderNames(run);
    out.put("<g stroke=\"#8c8c8c\" stroke-width=\"0.6\">\n");
    for (int t = 0; t < kTracks; ++t) {
        const int cells = run.sectorsOf(t);
        for (int p = 0; p < cells; ++p) {
            const SectorResult& r = resultOf(run, t, p);
            const size_t o = static_cast<size_t>(r.outcome);
            out.put("<use xlink:href=\"#r");
            out.number(t);
            out.put("\" transform=\"rotate(");
            if (cells == kSectors)
                out.number(p * static_cast<int>(kCellDegrees));
            else
                out.fixed2(p * cellDegrees(cells));
            out.put(aboutCentre);
            out.put(fills[o]);
            out.put("\"><title>");
            appendCellNote(out, run, names, t, p, r, labels[o]);
            out.put("</title></use>\n");
        }
    }
    out.put("</g>\n");

    if (showsReads(run)) {
        out.put("<g font-size=\"6\" text-anchor=\"middle\" dominant-baseline=\"central\">\n");
        for (int t = 0; t < kTracks; ++t)
            for (int p = 0; p < run.sectorsOf(t); ++p) {
                const SectorResult& r = resultOf(run, t, p);
                if (r.reads == 0) continue;
                const MapPoint c = cellCentre(t, p, run.sectorsOf(t));
                out.put("<text x=\"");
                out.fixed2(c.x);
                out.put("\" y=\"");
                out.fixed2(c.y);
                out.put(isDark(look(r.outcome).colour) ? "\" fill=\"#ffffff\">"
                                                       : "\" fill=\"#000000\">");
                out.number(r.reads);
                out.put("</text>\n");
            }
        out.put("</g>\n");
    }

    // Track numbers in the gap, sector numbers round the outside.
    const auto label = [&out](const MapPoint& c, int number, int second = -1) {
        out.put("<text x=\"");
        out.fixed2(c.x);
        out.put("\" y=\"");
        out.fixed2(c.y);
        out.put("\">");
        out.number(number);
        if (second >= 0) {
            out.put('/');
            out.number(second);
        }
        out.put("</text>\n");
    };
    out.put("<g font-size=\"7\" text-anchor=\"middle\" dominant-baseline=\"central\">\n");
    for (int t = 0; t < kTracks; t += (t == 30 ? 4 : 5))
        label(polar(kOuterRadius - (t + 0.5) * kRingWidth, -90), t);
    out.put("</g>\n<g font-size=\"10\" text-anchor=\"middle\" dominant-baseline=\"central\">\n");
    const bool thirteen = mostlyThirteen(run);
    const int labelled = thirteen ? kThirteenCells : kSectors;
    for (int p = 0; p < labelled; ++p) {
        const MapPoint c =
            polar(kOuterRadius + 14, kFirstCellDegrees + (p + 0.5) * cellDegrees(labelled));
        if (thirteen)
            label(c, p);
        else
            label(c, p, formats::kDosLogicalOfPhysical[p]);
    }
    out.put("</g>\n");

    // The legend and the counts.
    double y = 90;
    const double x = 880;
    auto line = [&](const std::string& text, int size, const char* weight = "normal") {
        out.put("<text x=\"");
        appendWhole(out, x);
        out.put("\" y=\"");
        appendWhole(out, y);
        out.put("\" font-size=\"");
        out.number(size);
        out.put("\" font-weight=\"");
        out.put(weight);
        out.put("\">");
        out.put(escaped(text));
        out.put("</text>\n");
        y += size + 8;
    };
    line("Sectors, " + std::to_string(run.sectorTotal()) + " in all", 15, "bold");
    for (Outcome o : outcomes) {
        out.put("<rect x=\"");
        appendWhole(out, x);
        out.put("\" y=\"");
        appendWhole(out, y - 13);
        out.put("\" width=\"16\" height=\"16\" fill=\"");
        out.put(fillOf(o));
        out.put("\" stroke=\"#8c8c8c\"/>\n");
        out.put("<text x=\"");
        appendWhole(out, x + 24);
        out.put("\" y=\"");
        appendWhole(out, y);
        out.put("\" font-size=\"12\">");
        out.put(labels[static_cast<size_t>(o)]);
        out.put(": ");
        out.number(run.count(o));
        out.put("</text>\n");
        y += 24;
    }
    y += 10;
    const Ending& e = run.ending();
    line("Run ended: " + e.how + " (exit code " + std::to_string(e.exitCode) + ")", 12, "bold");
    line(e.meaning.substr(0, 48), 11);
    if (e.meaning.size() > 48) line(e.meaning.substr(48, 48), 11);
    y += 10;
    line("Track 0 outermost; the cells of a", 11);
    line("ring in the order the sectors pass", 11);
    line("the head, clockwise from the gap.", 11);
    line(thirteen ? "Outside: sector (13 a track)." : "Outside: physical/DOS sector.", 11);
    if (showsReads(run)) line("Numbers: intact reads in the captures.", 11);
    if (run.fileView()) line("Pointing at a cell names its file.", 11);

    // Under the disk, the files the run's image does not know whole.
    double listY = kMapHeight + 10;
    for (size_t i = 0; i < list.size(); ++i, listY += kListLineHeight) {
        out.put("<text x=\"20\" y=\"");
        appendWhole(out, listY);
        out.put(i == 0 ? "\" font-size=\"13\" font-weight=\"bold\">" : "\" font-size=\"12\">");
        out.put(escaped(list[i]));
        out.put("</text>\n");
    }
    out.put("</svg>\n");
}

std::string svgMap(const RunRecord& run) {
    TextOut out(200'000);
    writeSvgMap(run, out);
    return out.take();
}

std::string gridMap(const RunRecord& run, bool colours) {
    std::string out = mapTitle(run) + "\n";
    out += "track  sectors in the order they pass the head (physical number)\n      ";
    for (int p = 0; p < (mostlyThirteen(run) ? kThirteenCells : kSectors); ++p)
        appendf(out, "%3d", p);
    out += "\n";
    for (int t = 0; t < kTracks; ++t) {
        appendf(out, "%5d ", t);
        for (int p = 0; p < run.sectorsOf(t); ++p) {
            const SectorResult& r = resultOf(run, t, p);
            const OutcomeLook& l = look(r.outcome);
            char c = l.grid;
            if (showsReads(run) && r.outcome == Outcome::Unanimous)
                c = r.reads >= 10 ? '*' : static_cast<char>('0' + r.reads);
            if (colours) {
                const uint32_t fg = isDark(l.colour) ? 0xffffff : 0x000000;
                appendf(out, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um %c \x1b[0m", fg >> 16 & 0xFF,
                        fg >> 8 & 0xFF, fg & 0xFF, l.colour >> 16 & 0xFF, l.colour >> 8 & 0xFF,
                        l.colour & 0xFF, c);
            } else {
                appendf(out, " %c ", c);
            }
        }
        out += "\n";
    }
    for (Outcome o : outcomesOf(run.kind())) {
        const OutcomeLook& l = look(o);
        const char c = showsReads(run) && o == Outcome::Unanimous ? '1' : l.grid;
        appendf(out, "  %c%s %s: %d\n", c, showsReads(run) && o == Outcome::Unanimous ? "-9,*" : "",
                std::string(l.label).c_str(), run.count(o));
    }
    const Ending& e = run.ending();
    out += "run ended: " + e.how + " (exit code " + std::to_string(e.exitCode) + ": " + e.meaning +
           ")\n";
    for (const std::string& l : listLines(run)) out += l + "\n";
    return out;
}

}  // namespace record
