// imgverify: reads the diskette in the drive the way imgread does and
// compares every sector with its record in a sector image, for instance the
// one imgwrite has just written. imgwrite does not read back; this is the
// check a careful user runs after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "record/Recorder.h"
#include "src/imgverify/Verdict.h"
#include "src/reader/SectorImageFile.h"
#include "src/reader/TrackRoad.h"

namespace imgverify {

// A sector read intact differs from the image: the diskette holds other
// data than the image. Takes precedence over kExitUnreadable.
constexpr int kExitDiffers = 215;
// No sector differs, but some could not be read intact.
constexpr int kExitUnreadable = 216;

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
    void showVerdicts(uint8_t tr, const tVerdicts& verdicts);
    void printSummary();
    int exitCode() const;

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    reader::TrackRoad road_;
    reader::SectorImageFile image_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    // The image's records, one a track, read whole before the drive starts.
    std::vector<reader::tBuf> records_;
    Tally tally_;
    int32_t GlobalCl = 0;
};

}  // namespace imgverify
