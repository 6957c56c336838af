#include "src/imgreadx/TrackPass.h"

#include <string>

#include "lib/timer/Timer.h"
#include "src/reader/ReaderTexts.h"

namespace imgreadx {

void TrackPass::beginTrack() {
    for (auto& e : st) {
        e.nsuccess = 0;
        e.differing = 0;
    }
}

void TrackPass::beginPass() {
    for (auto& e : st) e.conc = rwts::stNotFound;
}

void TrackPass::ProcTrack(uint8_t tr, uint8_t tick2track) {
    // The test follows each frame, so at least one frame is taken and one
    // begun before the deadline is finished. The deadline survives the
    // midnight wrap of the counter.
    const timer::Deadline Cl(pc_.clock(), tick2track);
    guard_.i_Cmd(epp::cmd_GetEncTrack, 1);
    do {
        uint8_t sc = 0;
        const rwts::rStatus r = reader_.ReadSector(tr, sc);
        // The PC no longer knows where the bridge stands in the stream: the
        // frame is not used.
        if (guard_.NeedGlobalReset) return;
        switch (r) {
            case rwts::stOk:
            case rwts::stCRCInval:
            case rwts::stEpilInval:
            case rwts::stTrackInval:
                take(r, sc);
                break;
            default:
                // No sector, a bad address field or sector number: nobody's.
                break;
        }
    } while (!Cl.exceeded(pc_.clock()));
    link_.SendByte(epp::kStreamEnd, 2);
}

void TrackPass::take(rwts::rStatus r, uint8_t sc) {
    tSectorStat& e = st[sc];
    e.conc = r;
    // A sector read often enough is not decoded again: the pass has to keep
    // pace with the stream.
    if (r != rwts::stOk || e.nsuccess >= OverNSuccess) return;
    ++e.nsuccess;
    if (e.nsuccess == 1) {
        reader_.Decoder(buf[sc]);
        return;
    }
    // A read that differs from the kept copy wipes out the whole count; the
    // next intact read becomes the copy.
    rwts::tSec b;
    reader_.Decoder(b);
    if (b != buf[sc]) {
        e.nsuccess = 0;
        ++e.differing;
    }
}

void TrackPass::ShowTrack() {
    num_err = 0;
    uint8_t nTR = 0;
    for (const auto& e : st) {
        console_.text(" ");
        console_.text(reader::kSectorCodes[e.conc]);
        if (e.conc == rwts::stTrackInval) ++nTR;
        if (e.nsuccess < NeedNSuccess) ++num_err;
    }
    console_.newline();
    console_.text(std::string(kTrackLineHead, ' '));
    for (const auto& e : st) {
        console_.text(e.nsuccess < NeedNSuccess ? "  " : " +");
        console_.number(e.nsuccess);
    }
    console_.newline();
    console_.flush();
    NeedReHead = nTR > 5;
}

}  // namespace imgreadx
