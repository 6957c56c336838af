// Capture images for tests: raw captures taken from the simulated bridge the
// way trackraw takes them (the raw track stream, at most 10000 bytes of it),
// and capture files assembled from captures in code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/CaptureImage.h"
#include "lib/epp/Commands.h"
#include "tests/SimRig.h"

namespace test {

struct Capture {
    uint8_t position = 0;  // head position in half tracks
    uint8_t attr = 0;      // sequencer table and head offset
    std::vector<uint8_t> bytes;
};

// One raw track stream from the track under the head: every byte up to and
// including the end byte, but no more than a block holds. Empty when the
// link failed.
inline std::vector<uint8_t> rawCapture(SimRig& rig) {
    rig.guard.i_Cmd(epp::cmd_GetRawTrack, 1);
    std::vector<uint8_t> bytes;
    for (;;) {
        uint8_t v = 0;
        if (!rig.guard.i_RecvByte(v, 40)) return {};
        if (bytes.size() < formats::kCaptureMaxBlockBytes) bytes.push_back(v);
        if (v < 0x80) return bytes;
    }
}

// `perTrack` captures of each track from `first` to `last`, the sequencer
// table switched between 3 and 0 from one capture to the next; with
// `nudge`, every other capture is made with the head one offset step (3
// pulses) forward.
inline std::vector<Capture> captureTracks(SimRig& rig, int first, int last, int perTrack,
                                          bool nudge = false) {
    std::vector<Capture> captures;
    rig.guard.i_Cmd(epp::cmd_fdStart, 1);
    uint8_t table = 3;
    for (int t = first; t <= last; ++t) {
        for (int k = 0; k < perTrack; ++k) {
            const bool forward = nudge && k % 2 == 1;
            rig.guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * t));
            if (forward) rig.guard.i_Cmd(epp::cmd_MoveHeadInc, 3);
            rig.seq.SetSeqTable(table, false);
            Capture c;
            c.position = static_cast<uint8_t>(2 * t);
            c.attr = formats::blockAttr(table, forward ? 1 : 0);
            c.bytes = rawCapture(rig);
            EXPECT_FALSE(rig.guard.NeedGlobalReset) << "track " << t;
            captures.push_back(std::move(c));
            table = table == 3 ? 0 : 3;
        }
    }
    return captures;
}

// A capture image holding `captures` in descriptors 1 to n, their blocks one
// after another from the end of the table, with `unlisted` bytes of 0xFF
// after the blocks (what a run that never wrote its table leaves).
inline std::vector<uint8_t> captureImage(const std::vector<Capture>& captures,
                                         size_t unlisted = 0) {
    std::vector<uint8_t> file(formats::kCaptureBlocksOffset, 0);
    const formats::CaptureSignature signature = formats::captureSignature();
    std::copy(signature.begin(), signature.end(), file.begin());
    formats::tHeader table;
    for (size_t i = 0; i < captures.size() && i < formats::kCaptureDescriptors; ++i) {
        formats::tBlockDesc& d = table.desc(i + 1);
        d.Track = captures[i].position;
        d.Attr = captures[i].attr;
        d.Size = static_cast<uint16_t>(captures[i].bytes.size());
        d.Offs = static_cast<int32_t>(file.size());
        file.insert(file.end(), captures[i].bytes.begin(), captures[i].bytes.end());
    }
    file.resize(file.size() + unlisted, 0xFF);
    const formats::CaptureTableBytes bytes = table.encode();
    std::copy(bytes.begin(), bytes.end(),
              file.begin() + static_cast<std::ptrdiff_t>(formats::kCaptureTableOffset));
    return file;
}

// Overwrites descriptor n (from 1) of a capture image.
inline void putDescriptor(std::vector<uint8_t>& file, size_t n, const formats::tBlockDesc& d) {
    const formats::CaptureDescriptorBytes bytes = formats::encodeDescriptor(d);
    std::copy(bytes.begin(), bytes.end(),
              file.begin() + static_cast<std::ptrdiff_t>(formats::descriptorOffset(n)));
}

inline formats::tBlockDesc descriptorOf(const std::vector<uint8_t>& file, size_t n) {
    return formats::decodeDescriptor(std::span(file)
                                         .subspan(formats::descriptorOffset(n))
                                         .first<formats::kCaptureDescriptorBytes>());
}

}  // namespace test
