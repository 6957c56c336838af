#include "src/imgreadx/ImgReadX.h"

#include <cstdio>

#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/pc/Console.h"
#include "lib/pc/Halt.h"
#include "lib/rwts/HeadOffsets.h"
#include "lib/rwts/LinkResets.h"
#include "lib/timer/Timer.h"
#include "src/imgreadx/PassRecord.h"
#include "src/reader/ReaderTexts.h"

namespace imgreadx {

ImgReadX::ImgReadX(pc::Pc& pc)
    : pc_(pc),
      console_(pc.console()),
      link_(pc),
      guard_(link_),
      seq_(guard_),
      reader_(guard_),
      pass_(link_, guard_, reader_),
      image_(pc.files(), console_) {}

void ImgReadX::run(const std::vector<std::string>& args) {
    link_.probe();

    // The name is used as given: no extension is added, nothing is cut off.
    fn = args.empty() ? std::string() : args[0];
    if (fn.empty()) {
        console_.line("Укажите имя файла для сохранения образа !");
        throw pc::Halt{100};
    }
    // A track image cannot be made from sectors: refused before the drive starts.
    reader::refuseTrackImageName(console_, fn);

    reader::printIntroduction(console_, fn);

    // Before the drive starts: an image that cannot be written costs no
    // turn of the diskette.
    image_.create(fn);

    // A command the bridge refuses ends the run where it stands; the tracks
    // read by then become the image, as after Esc.
    try {
        // No recalibration here: NeedReHead starts set, so the first pass does
        // it, and its time counts in the report.
        guard_.i_Cmd(epp::cmd_fdStart, 1);

        reader::printLegend(console_);
        console_.flush();

        GlobalCl = pc_.clock();
        for (tr = 0;; ++tr) {
            readTrack();
            for (size_t s = 0; s < pass_.st.size(); ++s)
                if (pass_.st[s].nsuccess < NeedNSuccess) pass_.buf[s].fill(reader::kFill);
            image_.append(pass_.buf);
            record_->trackStored(tr);
            console_.newline();
            // The one look at the keyboard, once the track is written: also
            // after a track given up for its link resets, so that Esc ends a run
            // whose bridge keeps failing.
            const uint16_t key = keybd::keyin(pc_);
            if ((key & 0xFF) == keybd::kEsc) record_->escape();
            if ((key & 0xFF) == keybd::kEsc || tr == kLastTrack) break;
        }

        // Ticks from the first track to now; a run across midnight counts the
        // day's wrap of the counter instead of showing a negative time.
        reader::printReadingTime(console_, timer::Deadline(GlobalCl, 0).elapsed(pc_.clock()));
        image_.close();
        guard_.i_Cmd(epp::cmd_fdStop, 2);
    } catch (const pc::Halt& halt) {
        if (halt.code == rwts::kExitCommandRefused) image_.keepAfterRefusal();
        throw;
    }
    console_.flush();
}

void ImgReadX::readTrack() {
    pass_.beginTrack();
    p_num_err = 255;
    tries = 1;
    nOffs = 0;
    rwts::LinkResetsInARow resets;
    for (;;) {
        record_->passBegins(tr);
        pass_.beginPass();
        planPass();
        printTrackHead();
        if (pass_.NeedReHead) {
            guard_.i_Cmd(epp::cmd_MoveHeadToZero, 1);
            timer::delay(pc_, 3'000'000);
            pass_.NeedReHead = false;
        }
        guard_.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * tr));
        // Each pass positions the head afresh, so offsets do not add up.
        rwts::nudgeHead(guard_, rwts::offsetEntry(nOffs));
        seq_.ChgSeqTable(tries % 2 == 0);
        pass_.ProcTrack(tr, tick2track);
        pass_.ShowTrack();
        record_->pass(recordedPass(tr, tries, seq_, nOffs, pass_, guard_.NeedGlobalReset));

        if (guard_.NeedGlobalReset) {
            // The pass is repeated with the same try; what it gathered stays.
            guard_.resetLink();
            // The keyboard is not looked at here: Esc waits until the track
            // is finished and written. A pass repeated after one fault may
            // well read the track whole.
            if (resets.leaveTrack(console_, tr)) return;
            continue;
        }
        resets.passWentThrough();
        // A pass that lowers num_err is progress and does not count as a
        // try; one that leaves it as it was or raises it (a differing read
        // wipes a count) does.
        if (pass_.num_err >= p_num_err) ++tries;
        p_num_err = pass_.num_err;
        if (pass_.num_err == 0 || tries > kMaxTries) return;
    }
}

void ImgReadX::planPass() {
    if (tries <= kLastShortTry) {
        tick2track = kShortPassTicks;
    } else if (tries % 2 == 0) {
        tick2track = kLongPassTicks;
        nOffs = 0;
    } else {
        // From the ninth try on, each offset serves two odd tries, +1 before
        // -1, +2 before -2, and so on out to 4.
        tick2track = kLongPassTicks;
        const int q = tries / 4;
        nOffs = static_cast<int8_t>(q % 2 == 0 ? q / 2 : -(q / 2));
    }
    // Below track 0 the head meets the stop.
    if (tr == 0 && nOffs < 0) nOffs = 0;
}

void ImgReadX::printTrackHead() {
    char head[32];
    std::snprintf(head, sizeof head, "Track #%3u", unsigned{tr});
    console_.text(head);
    console_.text(rwts::offsetEntry(nOffs).nm);
    std::snprintf(head, sizeof head, " [%2u] ", unsigned{tries});
    console_.text(head);
    console_.flush();
}

}  // namespace imgreadx
