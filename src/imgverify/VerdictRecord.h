// imgverify's verdicts as the run record takes them.
#pragma once

#include <array>

#include "record/Recorder.h"
#include "src/imgverify/Verdict.h"

namespace imgverify {

inline std::array<record::Verdict, 16> recordedVerdicts(const tVerdicts& verdicts) {
    std::array<record::Verdict, 16> out{};
    for (size_t s = 0; s < out.size(); ++s) {
        switch (verdicts[s]) {
            case vSame:
                out[s] = record::Verdict::Same;
                break;
            case vDiffers:
                out[s] = record::Verdict::Differs;
                break;
            case vUnreadable:
                out[s] = record::Verdict::Unreadable;
                break;
            case vNotComparable:
                out[s] = record::Verdict::NotComparable;
                break;
            case vCutShort:
                out[s] = record::Verdict::Interrupted;
                break;
        }
    }
    return out;
}

}  // namespace imgverify
