// trackraw: the suite's preservation tool. For a range of tracks it captures
// the raw byte stream of pass after pass, judges each capture by the sectors
// it finds in it, and keeps every capture, good or bad, in a capture image
// file; the range is swept four times a run, and a later run with the same
// file adds to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/HeadOffsets.h"
#include "lib/rwts/SeqTable.h"
#include "record/Recorder.h"
#include "src/trackraw/CaptureImageFile.h"
#include "src/trackraw/ProcTrack.h"

namespace trackraw {

constexpr uint8_t kLastTrack = 34;
constexpr uint8_t kSweeps = 4;
// A pass that brings no newly intact sector counts as a try; the track ends
// after this many.
constexpr uint8_t kMaxTries = 80;

// Exit codes of the track arguments: not a number, or a number that is not
// a track (0 to 34).
constexpr int kExitBadFirstTrack = 23;
constexpr int kExitBadLastTrack = 233;

// The character of each sector status in the track line.
constexpr std::array<char, 5> ch = {'+', '_', '-', 'C', 'T'};

class TrackRaw {
public:
    explicit TrackRaw(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the passes and their captures are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    void trackRange(const std::vector<std::string>& args);
    // The pass loop of the current track; false when the run is to end
    // (Esc after a stored pass or after the track was given up for its link
    // resets, or a full table).
    bool ReadTrack();
    void ShowTrack();
    void finalReport();

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    rwts::SeqTable seq_;
    CaptureImageFile image_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    PassState pass_;
    std::string fn;
    uint8_t from_tr = 0;
    uint8_t to_tr = kLastTrack;
    uint8_t tries1 = 1;
    uint8_t tries2 = 1;
    uint8_t num_err = 0;
    uint8_t p_num_err = 255;
    bool tr_ok = false;
    std::array<bool, kLastTrack + 1> st_t{};
    uint8_t SeqTable = rwts::stApple33;
    int8_t nOffs = 0;
    uint16_t key = 0;
};

}  // namespace trackraw
