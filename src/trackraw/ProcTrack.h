// One pass of trackraw over the track under the head: the bridge's raw byte
// stream is captured into a fixed buffer, and only afterwards the buffer is
// searched for the sectors of the 16-sector format (address marks D5 AA 96,
// data marks D5 AA AD, 6-and-2 data with a running XOR check) to judge the
// capture; or, on a track whose address marks are D5 AA B5, for the 13
// sectors of DOS 3.2's format (5-and-3 data, checked the same way). The
// analysis never changes the buffer; the program stores it as it is, good
// or bad.
#pragma once

#include <array>
#include <cstdint>

#include "formats/CaptureImage.h"
#include "lib/rwts/Guard.h"

namespace trackraw {

// The capture: at most 10000 bytes of the stream, then a spare cell that is
// never part of the stored data and always 0 while the capture is analysed.
constexpr uint16_t kCaptureBytes = formats::kCaptureMaxBlockBytes;
using tBufRaw = std::array<uint8_t, kCaptureBytes + 1>;

// The state of one sector of the current track (trackraw's own five values,
// not the sector-frame statuses of the library).
enum rStatus : uint8_t {
    stOk = 0,          // an intact data field after an address field of the right track
    stNotFound = 1,    // no valid address field with this sector number seen
    stDFNotFound = 2,  // no data field within the window, or no room for one in the buffer
    stCRCInval = 3,    // the data field's check failed, or the capture cut the field short
    stTrackInval = 4,  // intact data field, but the address field names another track
};

// The stream's last byte: 0x27 normally, 0x4D when the bridge lost data,
// anything else below 0x80 a protocol fault.
constexpr uint8_t kRawEnd = 0x27;
constexpr uint8_t kRawOverrun = 0x4D;

// More wrong-track data fields than this in one capture: the head has lost
// its place and is recalibrated before the next pass.
constexpr uint16_t kMaxWrongTrackFields = 5;

// What a pass works on. The program owns it; st_s and NeedReHead outlive
// the pass.
struct PassState {
    tBufRaw BufRaw{};
    // Bytes of the last capture, 1 to 10000.
    uint16_t sz = 0;
    // Indexed by the physical sector number of the address field. Once stOk,
    // a sector stays so for the rest of the track.
    std::array<rStatus, 16> st_s{};
    // The sectors of the current track, the first `sectors` of st_s: 16 when
    // the track begins, 13 from the first capture whose address fields are
    // all D5 AA B5 to the end of the track.
    uint8_t sectors = 16;
    // The logical track being read.
    uint8_t tr = 0;
    // Set when a capture had too many wrong-track fields; cleared by the
    // program when it has recalibrated.
    bool NeedReHead = true;
};

// Captures the raw stream of the track under the head into BufRaw and sz,
// then analyses it into st_s. A byte that does not arrive sets the link-fault
// latch (and ends the capture); a refused command ends the program.
void ProcTrack(rwts::Guard& guard, PassState& state);

// The two halves of ProcTrack.
void CaptureRawTrack(rwts::Guard& guard, PassState& state);
void AnalyseCapture(PassState& state);

}  // namespace trackraw
