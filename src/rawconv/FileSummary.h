// The lines that open every run of rawconv: the file and its signature, how
// full its table is, the descriptors that were skipped and why, the bytes
// no descriptor lists, and the bytes only a skipped descriptor claims.
#pragma once

#include <string>

#include "formats/CaptureImage.h"
#include "lib/pc/Console.h"

namespace rawconv {

// Unlisted stretches shown one by one; the rest are counted.
inline constexpr size_t kUnlistedShown = 10;

void printFileSummary(pc::Console& console, const std::string& name,
                      const formats::CaptureFile& image);

}  // namespace rawconv
