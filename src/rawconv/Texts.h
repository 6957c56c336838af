// rawconv's words and fixed-width pieces: the legends, the labels of a
// capture's sequencer table and head offset, numbers in columns, and the
// Russian forms a noun takes after a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/pc/Console.h"

namespace rawconv {

// The three forms of a Russian noun after a number: 1 (and 21, 31...), 2 to
// 4 (and 22 to 24...), and the rest (5 to 20, 25 to 30...).
struct NounForms {
    std::string_view one, few, many;
};
std::string_view nounFor(uint64_t count, const NounForms& forms);

inline constexpr NounForms kBytes = {"байт", "байта", "байт"};
inline constexpr NounForms kCaptures = {"захват", "захвата", "захватов"};
// After "в": в 1 участке, в 3 участках.
inline constexpr NounForms kStretchesIn = {"участке", "участках", "участках"};

// `value` right-aligned in `width` characters; a longer number is written whole.
std::string field(uint64_t value, int width);

// The 9-character label of a sequencer table: the bridge's four tables by
// name, any other number as the table number.
std::string tableLabel(uint8_t table);
// The 2-character label of a head offset index: "-4" to "+4", two blanks for 0.
std::string offsetLabel(int8_t offset);

// Printed before the track listing of each kind of output.
void printReportLegend(pc::Console& console);
void printSectorLegend(pc::Console& console);

}  // namespace rawconv
