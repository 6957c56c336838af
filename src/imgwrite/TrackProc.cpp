#include "src/imgwrite/TrackProc.h"

#include "lib/epp/Commands.h"
#include "lib/pc/Halt.h"

namespace imgwrite {

// One call of TrackProc: the state its nested operations share.
class TrackStream {
public:
    explicit TrackStream(TrackWriter& writer)
        : guard_(writer.guard_),
          link_(guard_.link()),
          console_(guard_.console()),
          coded_(writer.coded_),
          replies_(writer.replies_) {}

    bool run(uint8_t track, const tTr& sectors);
    bool runStream(std::span<const uint8_t, kStreamBytes> stream);

private:
    // Every byte of the stream goes through here. It counts in the sum
    // whether or not the bridge takes it; a byte not taken is reported and
    // latches the link fault, and the stream goes on.
    void WRByte(uint8_t b) {
        MainCRC = static_cast<uint8_t>(MainCRC + b);  // the sum wraps modulo 256
        if (!link_.SendByte(b, kByteTimeOut)) {
            console_.line("Мост не принимает данные !");
            guard_.NeedGlobalReset = true;
        }
    }
    // 4-and-4: the odd bits, then the even bits, each with the others set.
    void WRFMByte(uint8_t x) {
        WRByte(static_cast<uint8_t>((x >> 1) | 0xAA));
        WRByte(static_cast<uint8_t>(x | 0xAA));
    }
    void Gap(uint16_t len) {
        for (uint16_t k = 0; k < len; ++k) WRByte(0xAA);
    }
    void Prolog(uint8_t gaplen, uint8_t sign) {
        Gap(gaplen);
        for (uint8_t b : kSyncBytes) WRByte(b);
        WRByte(0xD5);
        WRByte(0xAA);
        WRByte(sign);
    }
    void Epilog() {
        WRByte(0xDE);
        WRByte(0xAA);
        WRByte(0xEB);
    }
    void dataField();
    void replies();

    rwts::Guard& guard_;
    epp::Link& link_;
    pc::Console& console_;
    CoderOutput& coded_;
    TrackWriter::Replies& replies_;

    uint8_t tr = 0;
    const tTr* buf = nullptr;
    uint8_t MainCRC = 0;
    uint8_t v = 0, t = 0, s = 0, c = 0;
    uint8_t Acc = 0;
    uint8_t n = 0;
    bool FinFlag = true;
};

void TrackStream::dataField() {
    Prolog(kDataGap, 0xAD);
    // Each value goes out XORed with the one before it; the last value
    // itself is the check.
    Acc = 0;
    for (int k = 85; k >= 0; --k) {
        n = static_cast<uint8_t>(k);
        WRByte(recod[coded_.B56[n] ^ Acc]);
        Acc = coded_.B56[n];
    }
    for (int k = 0; k <= 255; ++k) {
        n = static_cast<uint8_t>(k);
        WRByte(recod[coded_.B100[n] ^ Acc]);
        Acc = coded_.B100[n];
    }
    WRByte(recod[Acc]);
    Epilog();
}

bool TrackStream::run(uint8_t track, const tTr& sectors) {
    replies_ = {};
    tr = track;
    buf = &sectors;
    guard_.i_Cmd(epp::cmd_PutRawTrack, 1);
    MainCRC = 0;
    Gap(kLeadingGap);
    for (s = 0; s < 16; ++s) {
        v = kVolume;
        t = tr;
        c = static_cast<uint8_t>(v ^ t ^ s);
        Prolog(kAddressGap, 0x96);
        WRFMByte(v);
        WRFMByte(t);
        WRFMByte(s);
        WRFMByte(c);
        Epilog();
        // Encoded here, between the fields, while the bridge writes the gap.
        Coder((*buf)[ph2lg[s]], coded_);
        dataField();
        // After a byte the bridge did not take, no further sector is sent;
        // the end of the stream still is.
        if (guard_.NeedGlobalReset) break;
    }
    Gap(kTrailingGap);
    WRByte(kEndMarker);
    FinFlag = true;
    replies();
    return FinFlag;
}

bool TrackStream::runStream(std::span<const uint8_t, kStreamBytes> stream) {
    replies_ = {};
    guard_.i_Cmd(epp::cmd_PutRawTrack, 1);
    MainCRC = 0;
    // After a byte the bridge did not take, the rest of the track is not
    // offered (each byte would wait out its own time-out); the end marker
    // still is, as after the sector block of a sector track.
    for (uint8_t b : stream) {
        WRByte(b);
        if (guard_.NeedGlobalReset) break;
    }
    WRByte(kEndMarker);
    FinFlag = true;
    // n as the data loops of a sector track leave it: a time reply that
    // never comes is then judged as 255, a failed attempt, never as a
    // transfer too short.
    n = 255;
    replies();
    return FinFlag;
}

void TrackStream::replies() {
    // A reply that does not arrive has been reported and latched; the checks
    // then judge whatever n holds, which never confirms the track.
    replies_.expectedSum = MainCRC;
    if (guard_.i_RecvByte(n, kReplyTimeOut)) replies_.received = 1;
    replies_.milliseconds = n;
    console_.text(" [");
    if (n >= 240) console_.text(">");
    console_.number(n);
    console_.line(" ms]");
    if (n < kShortestTransfer) {
        console_.line("Данные передавались меньше 203 мс !");
        throw pc::Halt{kExitShortTransfer};
    }

    if (guard_.i_RecvByte(n, kReplyTimeOut) && replies_.received == 1) replies_.received = 2;
    replies_.sum = n;
    if (n != MainCRC) {
        FinFlag = false;
        console_.text("Не совпала общая CRC ! ");
        console_.number(n);
        console_.text(" != ");
        console_.number(MainCRC);
        console_.text("  ");
        console_.number(int{n} - int{MainCRC});
        console_.newline();
    }

    if (guard_.i_RecvByte(n, kReplyTimeOut) && replies_.received == 2) replies_.received = 3;
    replies_.status = n;
    if ((n & kStatusMask) != kStatusBase) {
        FinFlag = false;
        console_.line("Неожиданный ответ моста !");
        link_.InitEPP();
        return;
    }
    if (n & kStatusWriteProtected) {
        console_.line("Запись заблокирована !");
        guard_.i_Cmd(epp::cmd_fdStop, 2);
        throw pc::Halt{kExitWriteProtected};
    }
    if (n & kStatusUnderrun) {
        FinFlag = false;
        console_.line("Ошибка недобегания !");
    }
}

bool TrackWriter::TrackProc(uint8_t tr, const tTr& buf) {
    TrackStream call(*this);
    return call.run(tr, buf);
}

bool TrackWriter::StreamProc(std::span<const uint8_t, kStreamBytes> stream) {
    TrackStream call(*this);
    return call.runStream(stream);
}

}  // namespace imgwrite
