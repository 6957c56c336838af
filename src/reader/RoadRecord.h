// What a pass of the track road tells the run record: the track line's try,
// table and sector codes, which sectors are in, and whether the pass ran
// into a link fault.
#pragma once

#include <cstdint>

#include "lib/rwts/SectorReader.h"
#include "lib/rwts/SeqTable.h"
#include "record/Recorder.h"
#include "src/reader/TrackRoad.h"

namespace reader {

// The record's code of a frame status, as the track line shows it.
inline record::SectorCode recordedCode(rwts::rStatus status) {
    switch (status) {
        case rwts::stOk:
            return record::SectorCode::Ok;
        case rwts::stNotFound:
            return record::SectorCode::NotFound;
        case rwts::stAFInval_DFNotFound:
        case rwts::stNSecInval:
            return record::SectorCode::BadAddress;
        case rwts::stCRCInval:
            return record::SectorCode::Checksum;
        case rwts::stEpilInval:
            return record::SectorCode::Epilogue;
        case rwts::stTrackInval:
            break;
    }
    return record::SectorCode::WrongTrack;
}

// The road keeps the table on the first try of a track and switches it on
// every later one; the head is never nudged.
inline record::Pass roadPass(uint8_t tr, uint8_t tries, const rwts::SeqTable& seq,
                             const tStatus& st, int sectors, bool linkFault) {
    record::Pass p;
    p.track = tr;
    p.tries = tries;
    p.table = seq.current();
    p.tableSwitched = tries > 1;
    for (int s = 0; s < sectors; ++s) {
        p.codes[s] = recordedCode(st[s]);
        p.read[s] = st[s] == rwts::stOk;
    }
    p.linkReset = linkFault;
    return p;
}

}  // namespace reader
