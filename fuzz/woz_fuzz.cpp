// The WOZ loader (versions 1 and 2) on any bytes; what loads is saved in
// every format and the saved images load again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/WozImage.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    const auto disk = formats::parseWoz(std::span(data, size), reason);
    if (disk) {
        for (const auto& track : disk->tracks)
            fuzz::require(track.bits.size() <= formats::Diskette::kMaxTrackBits);
        fuzz::saveEveryWay(*disk);
    } else {
        fuzz::require(!reason.empty());
    }
    return 0;
}
