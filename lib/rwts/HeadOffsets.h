// The head offsets of imgreadx and trackraw: nine entries, indexed -4 to 4,
// each a direction, the pulse of the nudge command and a two-character label
// for the track line. Each reader picks the entry from its own try counter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/rwts/Guard.h"

namespace rwts {

enum tDir : uint8_t { dBack = 0, dStay = 1, dForw = 2 };

struct tOffset {
    tDir dir;
    uint8_t pulse;        // the argument of cmd_MoveHeadInc / cmd_MoveHeadDec
    std::string_view nm;  // exactly 2 characters
};

// The outermost pulses are 25, not 12: the last step is much the largest.
constexpr std::array<tOffset, 9> Offs = {{
    {dBack, 25, "-4"},
    {dBack, 9, "-3"},
    {dBack, 6, "-2"},
    {dBack, 3, "-1"},
    {dStay, 0, "  "},
    {dForw, 3, "+1"},
    {dForw, 6, "+2"},
    {dForw, 9, "+3"},
    {dForw, 25, "+4"},
}};

constexpr int8_t kLowestOffset = -4;
constexpr int8_t kHighestOffset = 4;

// The entry of offset `n`, -4 to 4.
constexpr const tOffset& offsetEntry(int8_t n) {
    return Offs[static_cast<size_t>(n - kLowestOffset)];
}

// Nudges the head off the position cmd_MoveHeadTo gave it: cmd_MoveHeadDec
// towards lower positions, cmd_MoveHeadInc towards higher, nothing for the
// centre.
void nudgeHead(Guard& guard, const tOffset& entry);

}  // namespace rwts
