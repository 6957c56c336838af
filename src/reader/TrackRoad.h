// The road the diskette takes through imgread, track by track: timed passes
// over the bridge's sector-frame stream, one line of sector codes per pass,
// the retry rule, the sequencer table kept on the first try and switched on
// the later ones, a link reset after a pass that ran into a link fault, the
// fill of the sectors that never arrived, and one look at the keyboard for
// Esc after each track. imgread stores what the road brings; imgverify
// compares it with an image. Both go by this one road, so that a diskette
// checked by imgverify has been read exactly as imgread would read it.
//
// A 13-sector diskette the bridge's sector frames cannot bring: on such a
// road each pass is one raw capture of the track (as trackraw takes it),
// looked through for the 13 sectors of the 5-and-3 code, and the passes,
// the retry rule, the tables, the link resets and Esc are as they are for
// 16 sectors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "lib/epp/Epp.h"
#include "lib/pc/Console.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SectorReader.h"
#include "lib/rwts/SeqTable.h"
#include "record/Recorder.h"
#include "src/reader/SectorImageFile.h"

namespace reader {

constexpr uint8_t kLastTrack = 34;
// A pass that brings nothing new uses up a try; the ninth ends the track.
constexpr uint8_t kMaxTries = 8;
constexpr int32_t kPassTicks = 5;

// The status of each sector of a track, by logical number.
using tStatus = std::array<rwts::rStatus, 16>;

class TrackRoad {
public:
    TrackRoad(pc::Pc& pc, epp::Link& link, rwts::Guard& guard);

    // Every track is read as a 13-sector one, by raw captures; the first 13
    // of a track's statuses and sectors are its sectors by number.
    void readThirteenSectors() { sectors_ = kThirteen; }
    // The sectors a track of this road has: 16, or 13.
    int sectors() const { return sectors_; }

    // Drive on, head recalibrated, 3 seconds for it to settle.
    void startDrive();
    void stopDrive();

    // What a track brings: its number, the status of each sector (only stOk,
    // stNotFound, stCRCInval, stEpilInval, stTrackInval) and its sectors,
    // those not stOk filled with kFill.
    using TrackDone = std::function<void(uint8_t tr, const tStatus& st, const tBuf& buf)>;

    // Tracks 0 to 34 in order. Each is read with readTrack and handed to
    // `done`; then the keyboard is looked at once, and Esc ends the loop
    // after that track. Keys typed during a track wait in the keyboard
    // buffer for the next look.
    void readDisk(const TrackDone& done);

    // Where the passes are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    // One track: passes until all 16 (13) sectors are in or 8 passes have
    // brought nothing new, then the fill.
    void readTrack(uint8_t track);
    void ProcTrack();
    // The 13-sector road's pass: one raw capture, then its sectors.
    void CaptureTrack();
    void ShowTrack();

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link& link_;
    rwts::Guard& guard_;
    // The table toggle lives as long as the road: it is kept across tracks
    // for the whole run.
    rwts::SeqTable seq_;
    rwts::SectorReader reader_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    static constexpr int kThirteen = 13;
    int sectors_ = 16;
    uint8_t tr = 0;
    uint8_t tries = 1;
    uint8_t num_err = 0;
    uint8_t p_num_err = 255;
    tStatus st{};
    tBuf buf{};
};

}  // namespace reader
