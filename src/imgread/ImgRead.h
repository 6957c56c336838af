// imgread: reads a whole diskette sector by sector through the bridge's
// sector decoding and stores it as a sector image (35 records of 4096
// bytes, 16 sectors each in DOS logical order, unread sectors as 0xBD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "record/Recorder.h"
#include "src/reader/SectorImageFile.h"
#include "src/reader/TrackRoad.h"

namespace imgread {

class ImgRead {
public:
    explicit ImgRead(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the passes and tracks are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) {
        record_ = &recorder;
        road_.recordTo(recorder);
    }

private:
    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    reader::TrackRoad road_;
    reader::SectorImageFile image_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    int32_t GlobalCl = 0;
};

}  // namespace imgread
