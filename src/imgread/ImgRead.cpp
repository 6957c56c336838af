#include "src/imgread/ImgRead.h"

#include "lib/pc/Console.h"
#include "lib/pc/Halt.h"
#include "lib/timer/Timer.h"
#include "src/reader/ReaderTexts.h"

namespace imgread {

ImgRead::ImgRead(pc::Pc& pc)
    : pc_(pc),
      console_(pc.console()),
      link_(pc),
      guard_(link_),
      road_(pc, link_, guard_),
      image_(pc.files(), console_) {}

void ImgRead::run(const std::vector<std::string>& args) {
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
        road_.startDrive();

        reader::printLegend(console_);
        console_.flush();

        GlobalCl = pc_.clock();
        road_.readDisk([this](uint8_t tr, const reader::tStatus&, const reader::tBuf& buf) {
            image_.append(buf);
            record_->trackStored(tr);
        });

        // Ticks from the first track to now; a run across midnight counts the
        // day's wrap of the counter instead of showing a negative time.
        reader::printReadingTime(console_, timer::Deadline(GlobalCl, 0).elapsed(pc_.clock()));
        image_.close();
        road_.stopDrive();
    } catch (const pc::Halt& halt) {
        if (halt.code == rwts::kExitCommandRefused) image_.keepAfterRefusal();
        throw;
    }
    console_.flush();
}

}  // namespace imgread
