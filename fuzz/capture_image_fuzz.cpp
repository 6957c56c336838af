// The reader of trackraw's capture images on any bytes: every block it
// lists lies within the file, and a problem is named for each descriptor it
// leaves out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/CaptureImage.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::string error;
    const auto contents = formats::readCaptureImage(file, error);
    if (!contents) {
        fuzz::require(!error.empty());
        return 0;
    }
    for (const auto& block : contents->blocks) {
        fuzz::require(block.bytes.data() >= file.data());
        fuzz::require(block.bytes.data() + block.bytes.size() <= file.data() + file.size());
        fuzz::require(block.bytes.size() == block.desc.Size);
        (void)formats::blockEnd(block.bytes);
    }
    fuzz::require(contents->blocks.size() + contents->problems.size() >=
                  contents->table.usedCount());
    return 0;
}
