#include "src/trackraw/ProcTrack.h"

#include <algorithm>

#include "formats/FiveAndThree.h"
#include "formats/Gcr.h"
#include "lib/epp/Commands.h"
#include "lib/rwts/SectorReader.h"

namespace trackraw {

namespace {

constexpr uint8_t kMark1 = 0xD5, kMark2 = 0xAA, kAddressMark = 0x96, kDataMark = 0xAD;
// The address mark of the 13-sector format, and its sectors.
constexpr uint8_t kThirteenAddressMark = 0xB5;
constexpr uint8_t kThirteenSectors = 13;
// A data mark may also begin with DE, which some writers use.
constexpr uint8_t kAltMark1 = 0xDE;
// How far past an address field its data mark is looked for.
constexpr uint16_t kDataWindow = 40;
// The data field's 342 values and its check byte; 410 and one in the
// 13-sector format.
constexpr uint16_t kDataFieldBytes = 343;
constexpr uint16_t kThirteenDataFieldBytes = formats::kFiveAndThreeFieldBytes;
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
    // The running check of a data field of `bytes` bytes from bcnt on.
    uint8_t fieldCheck(uint16_t bytes);
    // Whether this capture's address fields are all 13-sector ones: some
    // D5 AA B5 field whose check is right, and no D5 AA 96 one.
    bool thirteenSectorCapture() const;

    PassState& s_;
    uint16_t bcnt = 0;
    uint16_t bcnt2 = 0;
    uint16_t InvTrCnt = 0;
    uint8_t r_p = 0;
    uint8_t r_vl = 0, r_tr = 0, r_sc = 0;
    uint8_t Acc = 0;
    // End of the disk bytes of the capture.
    uint16_t dataEnd_ = 0;
    // The format the capture is analysed in.
    uint8_t addressMark_ = kAddressMark;
    uint16_t fieldBytes_ = kDataFieldBytes;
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
        if (r_p == addressMark_) return true;
        if (r_p == kDataMark) break;
    }
    // A mark counts only when the byte after it still lies in the window.
    if (bcnt >= bcnt2) return false;
    // Room: the field and its check byte must lie within the buffer, the
    // spare cell included. The bound is the buffer's, not the capture's.
    if (bcnt + (fieldBytes_ - 1) > kCaptureBytes) {
        s_.st_s[r_sc] = stDFNotFound;
        return false;
    }
    // A field cut off by the end of the capture is checked over the zero
    // fill after it, whose bytes the check ignores, as every field is. But
    // about one such stub in 64 passes that check, and a sector that never
    // read would then show as intact and end its track with no capture that
    // proves it. So a field the capture does not hold whole is never stOk:
    // it is shown as a checksum error whether its check passes or fails.
    const bool cut = bcnt + fieldBytes_ > dataEnd_;
    s_.st_s[r_sc] = stOk;
    Acc = fieldCheck(fieldBytes_);
    if (Acc != 0 || cut) {
        s_.st_s[r_sc] = stCRCInval;
    } else if (r_tr != s_.tr) {
        s_.st_s[r_sc] = stTrackInval;
        ++InvTrCnt;
    }
    return false;
}

uint8_t ProcTrackCall::fieldCheck(uint16_t bytes) {
    uint8_t check = 0;
    if (addressMark_ == kAddressMark) {
        for (int n = 0; n < bytes; ++n) {
            const uint8_t v = gb();
            if (v >= rwts::kRecodBase) check ^= rwts::recod[v - rwts::kRecodBase];
        }
        return check;
    }
    // A byte outside the 5-and-3 code (the zero fill after a cut capture
    // among them) fails the check: no such byte stands for a value.
    bool outside = false;
    for (int n = 0; n < bytes; ++n) {
        const uint8_t value = formats::kFiveAndThreeRead[gb()];
        if (value == formats::kInvalidDiskByte)
            outside = true;
        else
            check ^= value;
    }
    return outside ? uint8_t{0xFF} : check;
}

bool ProcTrackCall::thirteenSectorCapture() const {
    bool thirteen = false;
    for (size_t i = 0; i + 11 <= dataEnd_; ++i) {
        if (cell(i) != kMark1 || cell(i + 1) != kMark2) continue;
        const uint8_t mark = cell(i + 2);
        if (mark != kAddressMark && mark != kThirteenAddressMark) continue;
        uint8_t v[4];
        for (size_t k = 0; k < 4; ++k)
            v[k] = static_cast<uint8_t>(((cell(i + 3 + 2 * k) & 0x55) << 1) |
                                        (cell(i + 4 + 2 * k) & 0x55));
        if ((v[0] ^ v[1] ^ v[2]) != v[3]) continue;
        if (mark == kAddressMark) return false;
        thirteen = thirteen || v[2] < kThirteenSectors;
    }
    return thirteen;
}

void ProcTrackCall::analyse() {
    bcnt = 0;
    InvTrCnt = 0;
    // The disk bytes of the capture: all of it but a last byte below 0x80,
    // which is the stream's end byte.
    dataEnd_ = s_.sz;
    if (dataEnd_ > 0 && s_.BufRaw[dataEnd_ - 1] < kDataByte) --dataEnd_;
    // A track is 16-sector until a capture shows it is not; from then on
    // every capture of it is looked at as a 13-sector one.
    if (s_.sectors != kThirteenSectors && thirteenSectorCapture()) s_.sectors = kThirteenSectors;
    if (s_.sectors == kThirteenSectors) {
        addressMark_ = kThirteenAddressMark;
        fieldBytes_ = kThirteenDataFieldBytes;
    }
    while (bcnt < s_.sz) {
        // A byte that does not continue the mark is used up; the search goes
        // on after it.
        if (gb() != kMark1 || gb() != kMark2 || gb() != addressMark_) continue;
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
            if ((r_vl ^ r_tr ^ r_sc) != check || r_sc >= s_.sectors) break;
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
