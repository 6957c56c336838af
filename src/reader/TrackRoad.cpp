#include "src/reader/TrackRoad.h"

#include <cstdio>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/timer/Timer.h"
#include "src/reader/ReaderTexts.h"
#include "src/reader/RoadRecord.h"

namespace reader {

namespace {

// The end bytes of a raw capture: a normal end, and the bridge's overrun.
constexpr uint8_t kRawEnd = 0x27;
constexpr uint8_t kRawOverrun = 0x4D;

}  // namespace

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
        if (sectors_ == kThirteen) {
            record_->trackSectors(tr, kThirteen);
            CaptureTrack();
        } else {
            ProcTrack();
        }
        ShowTrack();
        record_->pass(roadPass(tr, tries, seq_, st, sectors_, guard_.NeedGlobalReset));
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
    for (int s = 0; s < sectors_; ++s)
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

void TrackRoad::CaptureTrack() {
    // The capture as trackraw takes it: the stream up to its end byte, at
    // most a block's bytes kept; a byte that does not arrive has latched the
    // link fault and ends it.
    std::vector<uint8_t> capture;
    guard_.i_Cmd(epp::cmd_GetRawTrack, 1);
    uint8_t r = kRawEnd;
    do {
        guard_.i_RecvByte(r, 40);
        if (capture.size() < formats::kCaptureMaxBlockBytes) capture.push_back(r);
    } while (r >= 0x80 && !guard_.NeedGlobalReset);
    // An end byte other than the normal one is said as trackraw says it; a
    // stream the latch ended has had its time-out said already.
    if (!guard_.NeedGlobalReset && r != kRawEnd)
        console_.line(r == kRawOverrun ? "  Ошибка перебегания" : "  Ошибка протокола");
    for (const formats::FieldSighting& f :
         formats::findAddressFields(formats::captureStream(capture))) {
        if (f.read.encoding != formats::Encoding::FiveAndThree) continue;
        const int sc = f.read.sector;
        if (st[sc] == rwts::stOk) continue;
        switch (f.data) {
            case formats::FieldSighting::Data::Missing:
                st[sc] = rwts::stAFInval_DFNotFound;
                break;
            case formats::FieldSighting::Data::Damaged:
                st[sc] = rwts::stCRCInval;
                break;
            case formats::FieldSighting::Data::Intact:
                if (f.read.track != tr) {
                    st[sc] = rwts::stTrackInval;
                    break;
                }
                st[sc] = rwts::stOk;
                buf[sc] = formats::sectorData(formats::captureStream(capture), f.read);
                break;
        }
    }
}

void TrackRoad::ShowTrack() {
    num_err = 0;
    for (int s = 0; s < sectors_; ++s) {
        console_.text(" ");
        console_.text(kSectorCodes[st[s]]);
        if (st[s] != rwts::stOk) ++num_err;
    }
    console_.newline();
    console_.flush();
}

}  // namespace reader
