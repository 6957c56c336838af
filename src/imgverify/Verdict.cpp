#include "src/imgverify/Verdict.h"

#include <algorithm>

namespace imgverify {

bool isFill(const rwts::tSec& sector) {
    return std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == reader::kFill; });
}

tComparable comparableSectors(const reader::tBuf& record, int sectors) {
    tComparable comparable{};
    for (int s = 0; s < sectors; ++s) comparable[s] = !isFill(record[s]);
    return comparable;
}

tVerdicts compareTrack(const reader::tStatus& st, const reader::tBuf& buf,
                       const reader::tBuf& record) {
    return compareTrack(st, buf, record, comparableSectors(record));
}

tVerdicts compareTrack(const reader::tStatus& st, const reader::tBuf& buf,
                       const reader::tBuf& record, const tComparable& comparable, int sectors) {
    tVerdicts verdicts{};
    for (int s = 0; s < 16; ++s) {
        if (!comparable[s] || s >= sectors)
            verdicts[s] = vNotComparable;
        else if (st[s] != rwts::stOk)
            verdicts[s] = vUnreadable;
        else
            verdicts[s] = buf[s] == record[s] ? vSame : vDiffers;
    }
    return verdicts;
}

void Tally::add(uint8_t tr, const tVerdicts& verdicts, int sectors) {
    ++tracksChecked_;
    for (int s = 0; s < sectors; ++s) {
        ++sectors_[verdicts[s]];
        tracks_[verdicts[s]].set(tr);
    }
}

std::string trackList(const TrackSet& set) {
    std::string out;
    const int n = static_cast<int>(set.size());
    for (int t = 0; t < n;) {
        if (!set.test(t)) {
            ++t;
            continue;
        }
        int last = t;
        while (last + 1 < n && set.test(last + 1)) ++last;
        if (!out.empty()) out += ", ";
        if (last - t >= 2) {
            out += std::to_string(t) + "-" + std::to_string(last);
        } else {
            out += std::to_string(t);
            if (last > t) out += ", " + std::to_string(last);
        }
        t = last + 1;
    }
    return out;
}

}  // namespace imgverify
