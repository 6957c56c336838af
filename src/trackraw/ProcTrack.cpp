#include "src/trackraw/ProcTrack.h"

#include <algorithm>

#include "lib/epp/Commands.h"
#include "lib/rwts/SectorReader.h"

namespace trackraw {

namespace {

constexpr uint8_t kMark1 = 0xD5, kMark2 = 0xAA, kAddressMark = 0x96, kDataMark = 0xAD;
// A data mark may also begin with DE, which some writers use.
constexpr uint8_t kAltMark1 = 0xDE;
// How far past an address field its data mark is looked for.
constexpr uint16_t kDataWindow = 40;
// The data field's 342 values and its check byte.
constexpr uint16_t kDataFieldBytes = 343;
// The four 4-and-4 pairs of an address field: volume, track, sector, check.
constexpr uint16_t kAddressFieldBytes = 8;
// A received byte below this ends the stream.
constexpr uint8_t kDataByte = 0x80;

// One call of ProcTrack: its locals, and the two readers that work on them.
class ProcTrackCall {
public:
    explicit ProcTrackCall(PassState& state) : s_(state) {}

    void capture(rwts::Guard& guard);
    void analyse();

private:
    // Nothing is ever read outside the buffer: past its last cell reads as
    // the zero fill would. (The analysis stops before an address field that
    // would need such bytes; this only keeps a slip from reading on.)
    uint8_t cell(size_t i) const { return i < s_.BufRaw.size() ? s_.BufRaw[i] : 0; }
    // The byte at bcnt, and on.
    uint8_t gb() { return cell(bcnt++); }
    // An address field value from its 4-and-4 pair: the first byte carries
    // bits 7, 5, 3, 1 in its positions 6, 4, 2, 0, the second bits 6, 4,
    // 2, 0 in the same positions; the other bits of both are ignored.
    uint8_t gFMb() {
        const uint8_t odd = cell(bcnt);
        const uint8_t even = cell(bcnt + 1);
        bcnt += 2;
        return static_cast<uint8_t>(((odd & 0x55) << 1) | (even & 0x55));
    }
    // Looks for the data field of the address field just read; true when an
    // address mark came first and its field is to be decoded at once.
    bool checkDataField();

    PassState& s_;
    uint16_t bcnt = 0;
    uint16_t bcnt2 = 0;
    uint16_t InvTrCnt = 0;
    uint8_t r_p = 0;
    uint8_t r_vl = 0, r_tr = 0, r_sc = 0;
    uint8_t Acc = 0;
    // End of the disk bytes of the capture.
    uint16_t dataEnd_ = 0;
};

void ProcTrackCall::capture(rwts::Guard& guard) {
    guard.i_Cmd(epp::cmd_GetRawTrack, 1);
    bcnt = 0;
    r_p = kRawEnd;
    // Nothing but receive and store while the stream runs, to keep pace with
    // the disk. Once the buffer is full every further byte lands in the spare
    // cell, which is cleared below.
    do {
        guard.i_RecvByte(r_p, 40);
        s_.BufRaw[bcnt] = r_p;
        if (bcnt < kCaptureBytes) ++bcnt;
    } while (r_p >= kDataByte && !guard.NeedGlobalReset);
    s_.sz = bcnt;
    // When the latch ended the capture, r_p is the last byte that arrived
    // (still 0x27 if none did) and is judged like an end byte.
    if (r_p != kRawEnd)
        guard.console().line(r_p == kRawOverrun ? "  Ошибка перебегания" : "  Ошибка протокола");
    std::fill(s_.BufRaw.begin() + s_.sz, s_.BufRaw.end(), 0);
}

bool ProcTrackCall::checkDataField() {
    // The window: from the end of the address field up to, not including,
    // bcnt2.
    bcnt2 = std::min<uint16_t>(bcnt + kDataWindow, s_.sz);
    while (bcnt < bcnt2) {
        const uint8_t b = gb();
        if (b != kMark1 && b != kAltMark1) continue;
        if (gb() != kMark2) continue;
        r_p = gb();
        if (r_p == kAddressMark) return true;
        if (r_p == kDataMark) break;
    }
    // A mark counts only when the byte after it still lies in the window.
    if (bcnt >= bcnt2) return false;
    // Room: the field and its check byte must lie within the buffer, the
    // spare cell included. The bound is the buffer's, not the capture's.
    if (bcnt + (kDataFieldBytes - 1) > kCaptureBytes) {
        s_.st_s[r_sc] = stDFNotFound;
        return false;
    }
    // A field cut off by the end of the capture is checked over the zero
    // fill after it, whose bytes the check ignores, as every field is. But
    // about one such stub in 64 passes that check, and a sector that never
    // read would then show as intact and end its track with no capture that
    // proves it. So a field the capture does not hold whole is never stOk:
    // it is shown as a checksum error whether its check passes or fails.
    const bool cut = bcnt + kDataFieldBytes > dataEnd_;
    Acc = 0;
    s_.st_s[r_sc] = stOk;
    for (int n = 0; n < kDataFieldBytes; ++n) {
        const uint8_t v = gb();
        if (v >= rwts::kRecodBase) Acc ^= rwts::recod[v - rwts::kRecodBase];
    }
    if (Acc != 0 || cut) {
        s_.st_s[r_sc] = stCRCInval;
    } else if (r_tr != s_.tr) {
        s_.st_s[r_sc] = stTrackInval;
        ++InvTrCnt;
    }
    return false;
}

void ProcTrackCall::analyse() {
    bcnt = 0;
    InvTrCnt = 0;
    // The disk bytes of the capture: all of it but a last byte below 0x80,
    // which is the stream's end byte.
    dataEnd_ = s_.sz;
    if (dataEnd_ > 0 && s_.BufRaw[dataEnd_ - 1] < kDataByte) --dataEnd_;
    while (bcnt < s_.sz) {
        // A byte that does not continue the mark is used up; the search goes
        // on after it.
        if (gb() != kMark1 || gb() != kMark2 || gb() != kAddressMark) continue;
        for (;;) {
            // A mark that ends so late that its field would reach past the
            // buffer cannot have been captured whole (the bytes after index
            // 10000 were never kept): the analysis ends there, and what this
            // capture has found so far stands.
            if (size_t{bcnt} + kAddressFieldBytes > s_.BufRaw.size()) {
                bcnt = s_.sz;
                break;
            }
            r_vl = gFMb();
            r_tr = gFMb();
            r_sc = gFMb();
            const uint8_t check = gFMb();
            if ((r_vl ^ r_tr ^ r_sc) != check || r_sc >= 16) break;
            if (s_.st_s[r_sc] == stOk) break;  // read before; its data is not looked at
            s_.st_s[r_sc] = stDFNotFound;
            if (!checkDataField()) break;
            // An address mark came before any data mark: that field is
            // decoded at once, and this sector stays without data.
        }
    }
    if (InvTrCnt > kMaxWrongTrackFields) s_.NeedReHead = true;
}

}  // namespace

void CaptureRawTrack(rwts::Guard& guard, PassState& state) {
    ProcTrackCall(state).capture(guard);
}

void AnalyseCapture(PassState& state) {
    ProcTrackCall(state).analyse();
}

void ProcTrack(rwts::Guard& guard, PassState& state) {
    ProcTrackCall call(state);
    call.capture(guard);
    call.analyse();
}

}  // namespace trackraw
