// imgwrite: writes a sector image to a diskette, track at once, formatting
// each track as it writes it. With -f it leaves out tracks whose record is
// nothing but the fill byte the readers store for unread sectors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Files.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "record/Recorder.h"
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

class ImgWrite {
public:
    explicit ImgWrite(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the attempts at each track are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    void DiskProc();
    bool BufEmpty() const;
    // Attempts at the current track until one is confirmed. False when the
    // run is to end: Esc between attempts, or the attempts used up.
    bool writeTrack();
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
    std::unique_ptr<pc::File> fl;
    tTr buf{};
    // Set when a track could not be written within kMaxAttempts.
    bool gaveUp_ = false;
};

}  // namespace imgwrite
