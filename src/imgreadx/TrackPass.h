// One pass of imgreadx over a track, and the statistics that decide when a
// sector counts as read: for each sector the status of its latest frame in
// the pass, and how many intact reads in a row, since the track began, gave
// the copy kept in the track buffer. A sector counts as read after
// NeedNSuccess identical intact reads; the count stops at OverNSuccess.
#pragma once

#include <array>
#include <cstdint>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SectorReader.h"
#include "src/reader/SectorImageFile.h"

namespace imgreadx {

constexpr int8_t NeedNSuccess = 2;
constexpr int8_t OverNSuccess = 9;

// Width of the beginning of the track line, under which the counts stand.
constexpr int kTrackLineHead = 27;

struct tSectorStat {
    // The latest frame of the sector in this pass; stNotFound when none came.
    rwts::rStatus conc = rwts::stNotFound;
    // Intact reads with the content now in the buffer, 0 to OverNSuccess.
    int8_t nsuccess = 0;
    // Intact reads since the track began that differed from the copy kept:
    // the sector has been seen with two contents. For the run record.
    int differing = 0;
};

class TrackPass {
public:
    TrackPass(epp::Link& link, rwts::Guard& guard, rwts::SectorReader& reader)
        : pc_(link.pc()),
          console_(link.pc().console()),
          link_(link),
          guard_(guard),
          reader_(reader) {}

    // At the start of a track: no sector has been read yet.
    void beginTrack();
    // Before each pass: no frame has come yet.
    void beginPass();

    // Takes frames of track `tr` for `tick2track` ticks. After a link fault
    // it returns at once, without closing the stream: the link reset that
    // follows stands in for the closing byte.
    void ProcTrack(uint8_t tr, uint8_t tick2track);
    // The status codes of the 16 sectors, then under them their counts; sets
    // num_err and NeedReHead.
    void ShowTrack();

    std::array<tSectorStat, 16> st{};
    reader::tBuf buf{};
    // Sectors with fewer than NeedNSuccess reads, as of the last ShowTrack.
    uint8_t num_err = 0;
    // More than 5 sectors named another track: the head may have slipped,
    // recalibrate before the next pass. The run begins with a recalibration.
    bool NeedReHead = true;

private:
    // Counts an intact or damaged frame of logical sector `sc`.
    void take(rwts::rStatus r, uint8_t sc);

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link& link_;
    rwts::Guard& guard_;
    rwts::SectorReader& reader_;
};

}  // namespace imgreadx
