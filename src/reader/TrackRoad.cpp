#include "src/reader/TrackRoad.h"

#include <cstdio>

#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/timer/Timer.h"
#include "src/reader/ReaderTexts.h"
#include "src/reader/RoadRecord.h"

namespace reader {

TrackRoad::TrackRoad(pc::Pc& pc, epp::Link& link, rwts::Guard& guard)
    : pc_(pc), console_(pc.console()), link_(link), guard_(guard), seq_(guard), reader_(guard) {}

void TrackRoad::startDrive() {
    guard_.i_Cmd(epp::cmd_fdStart, 1);
    guard_.i_Cmd(epp::cmd_MoveHeadToZero, 1);
    timer::delay(pc_, 3'000'000);
}

void TrackRoad::stopDrive() {
    guard_.i_Cmd(epp::cmd_fdStop, 2);
}

void TrackRoad::readDisk(const TrackDone& done) {
    for (uint8_t track = 0;; ++track) {
        readTrack(track);
        done(tr, st, buf);
        const uint16_t key = keybd::keyin(pc_);
        if ((key & 0xFF) == keybd::kEsc) record_->escape();
        if ((key & 0xFF) == keybd::kEsc || track == kLastTrack) break;
    }
}

void TrackRoad::readTrack(uint8_t track) {
    tr = track;
    st.fill(rwts::stNotFound);
    p_num_err = 255;
    tries = 1;
    for (;;) {
        record_->passBegins(tr);
        console_.text("Track #");
        char number[8];
        std::snprintf(number, sizeof number, "%3u", unsigned{tr});
        console_.text(number);
        console_.text(" [");
        console_.number(tries);
        console_.text("] ");
        guard_.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * tr));
        seq_.ChgSeqTable(tries > 1);
        ProcTrack();
        ShowTrack();
        record_->pass(roadPass(tr, tries, seq_, st, guard_.NeedGlobalReset));
        // After a link fault the PC cannot tell where the bridge stands, and
        // while the latch is set no frame reads as good: reset the link, so
        // that one fault does not cost every sector that follows. The pass
        // still counts under the retry rule, which keeps a bridge that keeps
        // failing from holding the run on one track.
        if (guard_.NeedGlobalReset) guard_.resetLink();
        if (num_err >= p_num_err) ++tries;
        p_num_err = num_err;
        if (num_err == 0 || tries > kMaxTries) break;
    }
    for (int s = 0; s < 16; ++s)
        if (st[s] != rwts::stOk) buf[s].fill(kFill);
}

void TrackRoad::ProcTrack() {
    // "Until the counter is greater than Cl": the test follows each frame, so
    // at least one frame is taken and one begun before the deadline is
    // finished. The deadline survives the midnight wrap of the counter.
    const timer::Deadline Cl(pc_.clock(), kPassTicks);
    guard_.i_Cmd(epp::cmd_GetEncTrack, 1);
    do {
        uint8_t sc = 0;
        const rwts::rStatus r = reader_.ReadSector(tr, sc);
        switch (r) {
            case rwts::stOk:
            case rwts::stCRCInval:
            case rwts::stEpilInval:
            case rwts::stTrackInval:
                if (st[sc] != rwts::stOk) {
                    st[sc] = r;
                    if (r == rwts::stOk) reader_.Decoder(buf[sc]);
                }
                break;
            default:
                break;
        }
    } while (!Cl.exceeded(pc_.clock()));
    link_.SendByte(epp::kStreamEnd, 2);
}

void TrackRoad::ShowTrack() {
    num_err = 0;
    for (int s = 0; s < 16; ++s) {
        console_.text(" ");
        console_.text(kSectorCodes[st[s]]);
        if (st[s] != rwts::stOk) ++num_err;
    }
    console_.newline();
    console_.flush();
}

}  // namespace reader
