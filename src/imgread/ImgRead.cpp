#include "src/imgread/ImgRead.h"

#include <cstdio>

#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/pc/Console.h"
#include "lib/pc/Halt.h"
#include "lib/timer/Timer.h"
#include "src/imgread/ReaderTexts.h"
#include "src/imgread/SectorImageFile.h"

namespace imgread {

ImgRead::ImgRead(pc::Pc& pc)
    : pc_(pc),
      console_(pc.console()),
      link_(pc),
      guard_(link_),
      seq_(guard_),
      reader_(guard_),
      image_(pc.files(), console_) {}

void ImgRead::run(const std::vector<std::string>& args) {
    link_.probe();

    // The name is used as given: no extension is added, nothing is cut off.
    fn = args.empty() ? std::string() : args[0];
    if (fn.empty()) {
        console_.line("Укажите имя файла для сохранения образа !");
        throw pc::Halt{100};
    }

    printIntroduction(console_, fn);

    guard_.i_Cmd(epp::cmd_fdStart, 1);
    guard_.i_Cmd(epp::cmd_MoveHeadToZero, 1);
    timer::delay(pc_, 3'000'000);

    image_.create(fn);

    printLegend(console_);
    console_.flush();

    GlobalCl = pc_.clock();
    for (tr = 0;; ++tr) {
        st.fill(rwts::stNotFound);
        p_num_err = 255;
        tries = 1;
        for (;;) {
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
            // After a link fault the PC cannot tell where the bridge stands,
            // and while the latch is set no frame reads as good: reset the
            // link, so that one fault does not cost every sector that
            // follows. The pass still counts under the retry rule, which
            // keeps a bridge that keeps failing from holding the run on one
            // track.
            if (guard_.NeedGlobalReset) guard_.resetLink();
            if (num_err >= p_num_err) ++tries;
            p_num_err = num_err;
            if (num_err == 0 || tries > kMaxTries) break;
        }
        for (int s = 0; s < 16; ++s)
            if (st[s] != rwts::stOk) buf[s].fill(kFill);
        image_.append(buf);
        const uint16_t key = keybd::keyin(pc_);
        if ((key & 0xFF) == keybd::kEsc || tr == kLastTrack) break;
    }

    // Ticks from the first track to now; a run across midnight counts the
    // day's wrap of the counter instead of showing a negative time.
    printReadingTime(console_, timer::Deadline(GlobalCl, 0).elapsed(pc_.clock()));
    image_.close();
    guard_.i_Cmd(epp::cmd_fdStop, 2);
    console_.flush();
}

void ImgRead::ProcTrack() {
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

void ImgRead::ShowTrack() {
    num_err = 0;
    for (int s = 0; s < 16; ++s) {
        console_.text(" ");
        console_.text(kSectorCodes[st[s]]);
        if (st[s] != rwts::stOk) ++num_err;
    }
    console_.newline();
    console_.flush();
}

}  // namespace imgread
