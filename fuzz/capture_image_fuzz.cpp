// The readers of trackraw's capture images on any bytes: every block the
// whole-file reader lists lies within the file, and a problem is named for
// each descriptor it leaves out; the simulator's loader (block by block,
// then the best capture of each track) takes the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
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

    // The simulator's road: the file read through its table, block by
    // block, and the best capture of each track made a diskette.
    formats::CaptureFile capture;
    const auto read = [&](uint64_t offset, std::span<uint8_t> into) {
        if (offset > size || into.size() > size - offset) return false;
        std::copy(data + offset, data + offset + into.size(), into.begin());
        return true;
    };
    if (formats::readCaptureFile(size, read, capture) == formats::CaptureFileStatus::Ok)
        (void)formats::disketteFromCaptures(capture.blocks);
    return 0;
}
