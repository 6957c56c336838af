#include "src/rawconv/TrackReport.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "src/rawconv/Texts.h"

namespace rawconv {
namespace {

constexpr int kPositions = formats::kCaptureMaxHeadPosition + 1;

// The captures made with one sequencer table and head offset.
struct Group {
    int count = 0;
    uint16_t smallest = UINT16_MAX;
    uint16_t largest = 0;
    std::array<int, 4> ends{};  // by formats::BlockEnd
};
using GroupKey = std::pair<uint8_t, int8_t>;  // table, offset
using Groups = std::map<GroupKey, Group>;

constexpr std::array<std::string_view, 4> kEndWords = {"норм.", "переб.", "прот.", "обрез."};

void printGroup(pc::Console& console, const GroupKey& key, const Group& g) {
    console.text("  ");
    console.text(tableLabel(key.first));
    console.text(" ");
    console.text(offsetLabel(key.second));
    console.text(field(static_cast<uint64_t>(g.count), 5));
    console.text(" шт.: ");
    console.number(g.smallest);
    if (g.largest != g.smallest) {
        console.text("..");
        console.number(g.largest);
    }
    console.text(" ");
    console.text(nounFor(g.largest, kBytes));
    console.text(";");
    bool first = true;
    for (size_t e = 0; e < g.ends.size(); ++e) {
        if (g.ends[e] == 0) continue;
        console.text(first ? " " : ", ");
        console.text(kEndWords[e]);
        console.text(" ");
        console.number(g.ends[e]);
        first = false;
    }
    console.newline();
}

void printSectorRows(pc::Console& console, const formats::TrackDecision& track) {
    console.text("  сектор: ");
    const int sectors = track.sectorCount();
    for (int s = 0; s < sectors; ++s) console.text(field(static_cast<uint64_t>(s), 4));
    console.newline();
    console.text("  целых:  ");
    for (int s = 0; s < sectors; ++s)
        console.text(field(static_cast<uint64_t>(track.sectors[s].reads), 4));
    console.newline();
    console.text("  разных: ");
    for (int s = 0; s < sectors; ++s)
        console.text(field(static_cast<uint64_t>(track.sectors[s].contents), 4));
    console.newline();
}

}  // namespace

void printTrackReport(pc::Console& console, std::span<const formats::CaptureBlock> blocks,
                      const formats::DiskDecision& decision) {
    std::array<Groups, kPositions> groups;
    std::array<int, kPositions> captures{};
    for (const formats::CaptureBlock& b : blocks) {
        if (b.desc.Track >= kPositions) continue;  // skipped when the file was read
        Group& g = groups[b.desc.Track][{formats::attrSeqTable(b.desc.Attr),
                                         formats::attrHeadOffset(b.desc.Attr)}];
        ++g.count;
        g.smallest = std::min(g.smallest, b.desc.Size);
        g.largest = std::max(g.largest, b.desc.Size);
        ++g.ends[static_cast<size_t>(formats::blockEnd(b.bytes))];
        ++captures[b.desc.Track];
    }

    printReportLegend(console);
    std::vector<int> without;
    for (int position = 0; position < kPositions; ++position) {
        const int count = captures[position];
        const bool whole = position % 2 == 0;
        if (count == 0) {
            if (whole) without.push_back(position / 2);
            continue;
        }
        if (whole) {
            console.text("Трек ");
            console.text(field(static_cast<uint64_t>(position / 2), 2));
        } else {
            console.text("Полутрек ");
            console.number(position);
            console.text(" (между треками ");
            console.number(position / 2);
            console.text(" и ");
            console.number(position / 2 + 1);
            console.text(")");
        }
        console.text(": ");
        console.number(count);
        console.text(" ");
        console.text(nounFor(static_cast<uint64_t>(count), kCaptures));
        if (!whole) console.text(", в образы не идут");
        console.newline();
        for (const auto& [key, group] : groups[position]) printGroup(console, key, group);
        if (whole) printSectorRows(console, decision[position / 2]);
    }

    console.newline();
    if (without.empty()) {
        console.line("Захваты есть для всех 35 треков.");
    } else {
        console.text("Треки без захватов:");
        for (int t : without) {
            console.text(" ");
            console.number(t);
        }
        console.newline();
    }
}

}  // namespace rawconv
