// imgwrite: writes an image to a diskette, track at once, formatting each
// track as it writes it. A sector image's tracks are built from its sectors
// (a .d13's as DOS 3.2.1 lays 13-sector tracks);
// a track image's tracks (.woz, .nib, a capture image) are put down as the
// image holds them. With -f it leaves out tracks whose record is nothing but
// the fill byte the readers store for unread sectors, and the tracks a
// track image leaves unformatted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "record/Recorder.h"
#include "src/imgwrite/TrackImage.h"
#include "src/imgwrite/TrackProc.h"

namespace imgwrite {

constexpr uint8_t kFill = 0xBD;
constexpr uint8_t kLastTrack = 34;
constexpr int32_t kFinalPauseTicks = 18;
// Attempts at one track before the run gives up on it. Each failed attempt
// costs about a second; ten cover any passing trouble of the link or the
// drive, and a track that still fails after them will not be written.
constexpr int kMaxAttempts = 10;
constexpr int kExitTrackNotWritten = 214;
// A track of a track image could not be written faithfully and was left as
// it was; the other tracks were written.
constexpr int kExitTrackNotFaithful = 217;

class ImgWrite {
public:
    explicit ImgWrite(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the attempts at each track are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    // The whole image, read and checked before the drive starts.
    void readImage();
    void showTrackImage(const formats::ProgramImage& image);
    void showThirteenSectorImage(const formats::ProgramImage& image);
    void DiskProc();
    bool BufEmpty() const;
    // Whether the current track is left as it is on the diskette.
    bool skipTrack() const;
    // Attempts at the current track until one is confirmed. False when the
    // run is to end: Esc between attempts, or the attempts used up.
    bool writeTrack();
    // One attempt: the track sent, the replies judged.
    bool sendTrack();
    void noteUnwritable(const TrackPlan& plan);
    void noteNotInImage(const TrackPlan& plan);
    // "Трек N не записан: ", the reason to follow.
    void notWrittenBecause();
    void finish(int code);

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    TrackWriter writer_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    bool fastMode = false;
    int32_t AllTime = 0;
    uint8_t tr = 0;
    tTr buf{};
    // The image: a sector image's records in DOS order, or a track image's
    // tracks as they are to be sent.
    bool trackImage_ = false;
    std::vector<uint8_t> sectors_;
    // A 13-sector image: each track goes as a stream made beforehand, as a
    // track image's does; thirteen_ holds the current track's.
    bool thirteenSectors_ = false;
    std::vector<uint8_t> thirteen_;
    std::array<TrackPlan, kLastTrack + 1> plans_{};
    // Set when a track could not be written within kMaxAttempts.
    bool gaveUp_ = false;
    // Tracks of a track image named as not written faithfully.
    int unwritable_ = 0;
    // Tracks a track image does not hold, named and left as they were.
    int notInImage_ = 0;
};

}  // namespace imgwrite
