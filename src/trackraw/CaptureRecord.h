// What a pass of trackraw tells the run record: the track line's try,
// sweep, table, offset and sector characters (by physical sector on the
// line, by logical sector in the record; a 13-sector track's by number in
// both), and the capture, with whether it goes into the file.
#pragma once

#include <cstdint>
#include <span>

#include "formats/CaptureImage.h"
#include "formats/Encoding.h"
#include "formats/SectorOrder.h"
#include "record/Recorder.h"
#include "src/trackraw/ProcTrack.h"

namespace trackraw {

inline record::SectorCode recordedCode(rStatus status) {
    switch (status) {
        case stOk:
            return record::SectorCode::Ok;
        case stNotFound:
            return record::SectorCode::NotFound;
        case stDFNotFound:
            return record::SectorCode::NoDataField;
        case stCRCInval:
            return record::SectorCode::Checksum;
        case stTrackInval:
            break;
    }
    return record::SectorCode::WrongTrack;
}

// A pass that ran into a link fault is not stored, and neither is one that
// finds no free descriptor in the table.
inline record::Pass recordedPass(const PassState& pass, uint8_t tries1, uint8_t tries2,
                                 uint8_t seqTable, int8_t nOffs, const formats::tHeader& table,
                                 bool linkFault) {
    record::Pass p;
    p.track = pass.tr;
    p.tries = tries1;
    p.sweep = tries2;
    p.table = seqTable;
    p.tableSwitched = true;
    p.offset = nOffs;
    const formats::Encoding code = pass.sectors == formats::kSectorsPerTrack
                                       ? formats::Encoding::SixAndTwo
                                       : formats::Encoding::FiveAndThree;
    for (int physical = 0; physical < pass.sectors; ++physical) {
        const int logical = formats::recordSectorOf(code, physical);
        p.codes[logical] = recordedCode(pass.st_s[physical]);
        p.read[logical] = pass.st_s[physical] == stOk;
    }
    p.linkReset = linkFault;
    p.captured = true;
    p.capture = std::span<const uint8_t>(pass.BufRaw.data(), pass.sz);
    p.stored = !linkFault && table.firstFree() != 0;
    return p;
}

}  // namespace trackraw
