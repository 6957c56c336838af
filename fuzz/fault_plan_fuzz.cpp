// The fault plan parser on any text: every number it keeps is finite, and a
// plan that parses is put on a formatted diskette as the simulator does,
// which either takes every fault or names the plan line it cannot.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SectorImage.h"
#include "formats/Diskette.h"
#include "fuzz/FuzzChecks.h"
#include "sim/DiskFaults.h"
#include "sim/Faults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto plan =
        sim::parseFaultPlan(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!plan) {
        fuzz::require(error.rfind("line ", 0) == 0);
        return 0;
    }
    fuzz::require(std::isfinite(plan->speed) && plan->speed > 0);
    for (const auto& key : plan->keys) fuzz::require(std::isfinite(key.atSeconds));
    for (const auto& fault : plan->disk) fuzz::require(std::isfinite(fault.value));
    if (plan->disk.empty()) return 0;
    const std::vector<uint8_t> sectors(formats::kSectorImageBytes, 0x5A);
    formats::Diskette disk =
        formats::dosImageToDiskette(std::span(sectors).first<formats::kSectorImageBytes>());
    if (!sim::applyDiskFaults(disk, *plan, error)) fuzz::require(error.rfind("line ", 0) == 0);
    return 0;
}
