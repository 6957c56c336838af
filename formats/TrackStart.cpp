#include "formats/TrackStart.h"

#include <algorithm>
#include <vector>

#include "formats/SyncRuns.h"
#include "formats/TrackScanner.h"

namespace formats {
namespace {

// The epilogue DE AA EB after a field, in cells.
constexpr uint32_t kEpilogueCells = 3 * 8;

uint32_t span(uint32_t from, uint32_t lastByte, uint32_t size) {
    // From the first cell of the field to the end of its last byte, round
    // the end of the stream where it crosses it.
    return (lastByte + size - from) % size + 8;
}

}  // namespace

std::vector<FieldSpan> fieldSpans(const TrackBits& bits) {
    const uint32_t size = bits.size();
    std::vector<FieldSpan> fields;
    for (const SectorLocation& s : scanTrack(bits)) {
        fields.push_back(
            {s.bit, span(s.bit, s.addressByteBits[7], size) + (s.epilogueOk ? kEpilogueCells : 0),
             !s.data, true, s.sector});
        if (s.data)
            fields.push_back({s.data->bit,
                              span(s.data->bit, s.data->diskByteBits.back(), size) +
                                  (s.data->epilogueOk ? kEpilogueCells : 0),
                              true, false, s.sector});
    }
    std::sort(fields.begin(), fields.end(),
              [](const FieldSpan& a, const FieldSpan& b) { return a.begin < b.begin; });
    return fields;
}

TrackStart savedTrackStart(const Track& track) {
    const uint32_t size = track.bits.size();
    if (size == 0) return {};
    if (track.writeEnd) return {*track.writeEnd % size, true};

    const std::vector<FieldSpan> fields = fieldSpans(track.bits);
    if (fields.empty()) {
        const std::vector<SyncRun> runs = findSyncRuns(track.bits, 1);
        const SyncRun* widest = nullptr;
        for (const SyncRun& run : runs)
            if (!widest || run.cells > widest->cells) widest = &run;
        return {widest ? widest->begin : 0, true};
    }
    // The widest gap after a field that may end before the cut, up to the
    // next field round the track.
    int64_t widest = 0;
    int64_t gapFrom = -1;  // in cells from bit 0, past the end of the stream where it wraps
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldSpan& f = fields[i];
        if (!f.mayEndBeforeCut) continue;
        const int64_t end = int64_t{f.begin} + f.length;
        const int64_t next =
            fields[(i + 1) % fields.size()].begin + (i + 1 == fields.size() ? int64_t{size} : 0);
        if (next - end > widest) {
            widest = next - end;
            gapFrom = end;
        }
    }
    if (gapFrom < 0) return {0, false};

    // The first byte that begins in the gap, framed as the sequencer frames
    // the track read from bit 0; by the end of a field it is in step.
    for (const ReadByte& b : readBytes(track.bits, 0, 2 * size + 16)) {
        if (b.offset < gapFrom) continue;
        if (b.offset >= gapFrom + widest) break;
        return {b.bit, true};
    }
    return {static_cast<uint32_t>(gapFrom % size), false};
}

}  // namespace formats
