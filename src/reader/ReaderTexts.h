// The texts the two sector readers share: the introduction that names the
// image file, the legend of the sector codes, and the codes themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/pc/Console.h"

namespace reader {

// The code of each sector status (rwts::rStatus) in the track line, two
// characters; both readers print a blank before each.
constexpr std::array<std::string_view, 7> kSectorCodes = {"ok", "__", "--", "--", "CS", "ep", "TR"};

// The three introduction lines, the last naming the image file `fn`.
void printIntroduction(pc::Console& console, std::string_view fn);

// An empty line, the seven lines of the legend, an empty line.
void printLegend(pc::Console& console);

// "Время чтения:", the elapsed time of `ticks` in seconds with one decimal,
// right-aligned in 5 characters, " секунд(ы)" and a line break.
void printReadingTime(pc::Console& console, int64_t ticks);

}  // namespace reader
