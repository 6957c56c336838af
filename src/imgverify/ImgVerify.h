// imgverify: reads the diskette in the drive the way imgread does and
// compares every sector with the image, for instance the one imgwrite has
// just written: a sector image's record, or the sectors a track image's
// tracks decode to. imgwrite does not read back; this is the check a careful
// user runs after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "formats/ThirteenSectors.h"
#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "record/Recorder.h"
#include "src/imgverify/Verdict.h"
#include "src/reader/TrackRoad.h"

namespace imgverify {

// A sector read intact differs from the image: the diskette holds other
// data than the image. Takes precedence over kExitUnreadable.
constexpr int kExitDiffers = 215;
// No sector differs, but some could not be read intact.
constexpr int kExitUnreadable = 216;
// Not one sector was compared: the image holds none to compare with, or
// none that it holds was read from the diskette (a blank diskette, a
// write that never happened). Nothing was checked, so this is no success.
constexpr int kExitNothingCompared = 218;

class ImgVerify {
public:
    explicit ImgVerify(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (every comparable sector the same) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the passes and verdicts are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) {
        record_ = &recorder;
        road_.recordTo(recorder);
    }

private:
    void readImage();
    // The sectors a track image's tracks decode to, by the suite's own
    // decoder; the others are not comparable.
    void decodeTracks(const formats::Diskette& diskette);
    void showVerdicts(uint8_t tr, const tVerdicts& verdicts);
    // The sectors of a track of the image and of the road it is read on.
    int sectors() const { return thirteenSectors_ ? formats::kThirteenSectors : 16; }
    void printSummary();
    int exitCode() const;

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    reader::TrackRoad road_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    // The image's records, one a track, read whole before the drive starts,
    // and which of their sectors there is something to compare with.
    std::vector<reader::tBuf> records_;
    std::vector<tComparable> comparable_;
    bool trackImage_ = false;
    // A 13-sector image (a .d13, or a track image whose tracks are mostly
    // 13-sector ones): read by raw captures, compared by sector number.
    bool thirteenSectors_ = false;
    Tally tally_;
    int32_t GlobalCl = 0;
};

}  // namespace imgverify
