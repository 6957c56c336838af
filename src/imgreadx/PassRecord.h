// What a pass of imgreadx tells the run record: the track line's try,
// offset, table and codes, the counts under it, and the reads that differed.
#pragma once

#include <cstdint>

#include "lib/rwts/SeqTable.h"
#include "record/Recorder.h"
#include "src/imgreadx/TrackPass.h"
#include "src/reader/RoadRecord.h"

namespace imgreadx {

// Even tries switch the table; a sector counts as read from NeedNSuccess
// matching reads on.
inline record::Pass recordedPass(uint8_t tr, uint8_t tries, const rwts::SeqTable& seq, int8_t nOffs,
                                 const TrackPass& pass, bool linkFault) {
    record::Pass p;
    p.track = tr;
    p.tries = tries;
    p.table = seq.current();
    p.tableSwitched = tries % 2 == 0;
    p.offset = nOffs;
    p.counted = true;
    for (size_t s = 0; s < pass.st.size(); ++s) {
        p.codes[s] = reader::recordedCode(pass.st[s].conc);
        p.read[s] = pass.st[s].nsuccess >= NeedNSuccess;
        p.counts[s] = pass.st[s].nsuccess;
        p.differing[s] = pass.st[s].differing;
    }
    p.linkReset = linkFault;
    return p;
}

}  // namespace imgreadx
