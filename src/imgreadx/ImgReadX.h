// imgreadx: reads a whole diskette into a sector image, like imgread, with a
// more persistent policy for diskettes imgread could not finish: a sector
// counts only after two identical intact reads, a track gets up to 40 tries,
// passes grow longer after the fourth, the head is nudged off the track
// centre in growing steps both ways, the sequencer table is switched on even
// tries, and the head is recalibrated when it seems to have slipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SectorReader.h"
#include "lib/rwts/SeqTable.h"
#include "record/Recorder.h"
#include "src/imgreadx/TrackPass.h"
#include "src/reader/SectorImageFile.h"

namespace imgreadx {

constexpr uint8_t kLastTrack = 34;
// A track ends when `tries` passes this.
constexpr uint8_t kMaxTries = 40;
// Passes of the first four tries are short, the rest long.
constexpr uint8_t kShortPassTicks = 5;
constexpr uint8_t kLongPassTicks = 40;
constexpr uint8_t kLastShortTry = 4;

class ImgReadX {
public:
    explicit ImgReadX(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the passes and tracks are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    // The passes of track `tr` until its sectors are read or its tries are
    // used up, or until rwts::kMaxLinkResets link resets in a row, or until
    // a stop is requested.
    void readTrack();
    // Whether a stop request ends the track after the pass just made; said
    // to the record when it does.
    bool stopCutsTrack();
    // Pass length and head offset from `tries`.
    void planPass();
    // "Track #", the track, the offset label and the try: the line's
    // beginning up to the table label.
    void printTrackHead();

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    rwts::SeqTable seq_;
    rwts::SectorReader reader_;
    TrackPass pass_;
    reader::SectorImageFile image_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    uint8_t tr = 0;
    uint8_t tries = 1;
    uint8_t p_num_err = 255;
    int32_t GlobalCl = 0;
    int8_t nOffs = 0;
    uint8_t tick2track = kShortPassTicks;
};

}  // namespace imgreadx
