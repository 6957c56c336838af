#include "formats/SyncRuns.h"

#include "formats/TrackScanner.h"

namespace formats {

std::vector<SyncRun> findSyncRuns(const TrackBits& bits, int minGroups) {
    std::vector<SyncRun> runs;
    const uint32_t size = bits.size();
    if (size == 0) return runs;

    // The length of the group that begins at each cell, 0 where none does,
    // from the bytes of the second revolution read and the byte after each.
    std::vector<uint8_t> groupAt(size, 0);
    const std::vector<ReadByte> bytes = readBytes(bits, 0, 2 * size + 32);
    bool any = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i].offset < size) continue;
        if (bytes[i].offset >= 2 * size) break;
        const uint32_t cells = bytes[i + 1].offset - bytes[i].offset;
        if (bytes[i].value == 0xFF && (cells == 9 || cells == 10)) {
            groupAt[bytes[i].bit] = static_cast<uint8_t>(cells);
            any = true;
        }
    }
    if (!any) return runs;

    // A group continues a run when the group before it ends where it begins.
    auto continues = [&](uint32_t i) {
        return groupAt[(uint64_t{i} + size - 9) % size] == 9 ||
               groupAt[(uint64_t{i} + size - 10) % size] == 10;
    };
    auto walk = [&](uint32_t first) {
        SyncRun run;
        run.begin = first;
        uint64_t at = first;
        do {
            const uint8_t length = groupAt[at % size];
            run.groups.push_back(length);
            run.cells += length;
            at += length;
        } while (groupAt[at % size] != 0 && at % size != first && run.cells < size);
        if (static_cast<int>(run.groups.size()) >= minGroups) runs.push_back(std::move(run));
    };
    bool walked = false;
    for (uint32_t i = 0; i < size; ++i)
        if (groupAt[i] != 0 && !continues(i)) {
            walk(i);
            walked = true;
        }
    if (!walked) {
        // Every group follows another: nothing but groups all round.
        uint32_t lowest = 0;
        while (groupAt[lowest] == 0) ++lowest;
        walk(lowest);
    }
    return runs;
}

}  // namespace formats
