#include "sim/SampleDisk.h"

#include <cstdio>
#include <span>

#include "formats/SectorImage.h"
#include "sim/DiskFaults.h"

namespace sim {

std::vector<uint8_t> sampleImage() {
    std::vector<uint8_t> image(formats::kSectorImageBytes);
    for (int t = 0; t < formats::Diskette::kTracks; ++t) {
        for (int s = 0; s < formats::kSectorsPerTrack; ++s) {
            uint8_t* sector = &image[(t * formats::kSectorsPerTrack + s) * formats::kSectorBytes];
            char text[40];
            const int n =
                std::snprintf(text, sizeof text, "LORK SAMPLE  TRACK %02d SECTOR %02d\r", t, s);
            for (int i = 0; i < formats::kSectorBytes; ++i)
                sector[i] =
                    i < n ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(i ^ (t * 16 + s));
        }
    }
    return image;
}

std::vector<DiskFault> sampleDefects() {
    using Kind = DiskFault::Kind;
    return {
        {Kind::Weak, 7, 3, 0.3},          // reads right on three streams in ten
        {Kind::Varies, 12, 5, 0.5},       // two contents, both with a good checksum
        {Kind::DamageData, 17, 10, 0},    // never reads
        {Kind::Worn, 21, 6, 1},           // reads right once
        {Kind::OffCentre, 26, -1, 0.48},  // where the +2 nudge (pulse 6) takes the head
    };
}

formats::Diskette sampleDiskette() {
    const auto image = sampleImage();
    formats::Diskette disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
    std::string error;
    // The defects name sectors the image certainly has.
    applyDiskFaults(disk, sampleDefects(), error);
    return disk;
}

}  // namespace sim
