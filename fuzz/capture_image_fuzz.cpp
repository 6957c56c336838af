// The reader of trackraw's capture images on any bytes: every block it
// keeps lies within the file and is as long as its descriptor says, every
// used descriptor is either kept or skipped with a reason, and the
// simulator's loader (the best capture of each track made a diskette)
// takes what the reader kept.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    formats::CaptureFile capture;
    if (formats::readCaptureFile(std::span<const uint8_t>(data, size), capture) !=
        formats::CaptureFileStatus::Ok)
        return 0;
    for (const auto& block : capture.blocks) {
        fuzz::require(block.bytes.size() == block.desc.Size);
        fuzz::require(static_cast<uint64_t>(block.desc.Offs) + block.desc.Size <= size);
        (void)formats::blockEnd(block.bytes);
    }
    fuzz::require(capture.blocks.size() + capture.check.skipped.size() ==
                  capture.table.usedCount());
    (void)formats::disketteFromCaptures(capture.blocks);
    return 0;
}
