#include "src/imgwrite/ImgWrite.h"

#include <cstdio>

#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/pc/Console.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"
#include "lib/timer/Timer.h"
#include "src/imgwrite/AttemptRecord.h"

namespace imgwrite {

ImgWrite::ImgWrite(pc::Pc& pc)
    : pc_(pc), console_(pc.console()), link_(pc), guard_(link_), writer_(guard_) {}

void ImgWrite::run(const std::vector<std::string>& args) {
    link_.probe();

    // "-f" only in lower case and only in the first place; the name is used
    // as given.
    size_t name = 0;
    if (!args.empty() && args[0] == "-f") {
        fastMode = true;
        name = 1;
    }
    fn = name < args.size() ? args[name] : std::string();
    if (fn.empty()) {
        console_.line("Укажите имя записываемого образа !");
        throw pc::Halt{100};
    }

    console_.line("Программа пытается записать данные из образа на диск.");
    console_.line("Данные записываются в формате стандартного драйвера дисководов \"Агата\".");
    console_.line("Никакой проверки записи не выполняется, дорожки пишутся в режиме");
    console_.line("track-at-once, т.е. фактически выполняется форматирование диска.");
    if (!fastMode)
        console_.line(
            "Ключ -f, указанный перед именем образа, позволяет пропускать пустые дорожки.");
    console_.newline();
    console_.line("!! если запись завершилась какой либо ошибкой, во избежание");
    console_.line("   повреждения дискет - обязательно нажать кнопку сброса на плате моста !!");
    console_.newline();
    console_.flush();

    AllTime = pc_.clock();
    DiskProc();
    finish(gaveUp_ ? kExitTrackNotWritten : 0);
}

void ImgWrite::finish(int code) {
    // The elapsed time counts a run across midnight as the day's wrap.
    const timer::Deadline since(AllTime, 0);
    console_.newline();
    console_.text("Время работы: ");
    console_.text(timer::secondsField(since.elapsed(pc_.clock())));
    console_.line(" секунд.");
    console_.flush();

    // About a second for the bridge to finish, then a clean link.
    const timer::Deadline pause(pc_.clock(), kFinalPauseTicks);
    while (!pause.passed(pc_.clock())) {
    }
    link_.InitEPP();
    if (code != 0) throw pc::Halt{code};
}

void ImgWrite::DiskProc() {
    guard_.i_Cmd(epp::cmd_fdStart, 1);
    guard_.i_Cmd(epp::cmd_MoveHeadToZero, 1);
    timer::delay(pc_, 3'000'000);

    pc::FileStatus status;
    fl = pc_.files().open(fn, pc::OpenMode::Read, status);
    if (!fl) pc::failFile(console_, fn, status);

    for (tr = 0;; ++tr) {
        guard_.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * tr));
        if (fl->read(buf[0].data(), sizeof buf, status) != sizeof buf) {
            // The image holds fewer records than tracks: a short read.
            status.code = pc::dos::kDiskReadError;
            if (status.reason.empty()) status.reason = "the record is not there whole";
            pc::failFile(console_, fn, status);
        }
        if (fastMode && BufEmpty()) record_->trackSkipped(tr);
        if (!(fastMode && BufEmpty())) {
            if (!writeTrack()) break;
            if ((keybd::keyin(pc_) & 0xFF) == keybd::kEsc) {
                record_->escape();
                break;
            }
        }
        if (tr == kLastTrack) break;
    }

    console_.newline();
    status = fl->close();
    fl.reset();
    if (!status.ok()) pc::failFile(console_, fn, status);
    // A run that Esc ended after a link fault: the bridge's state is not
    // known, so the link is reset before the drive is told to stop.
    if (guard_.NeedGlobalReset) guard_.resetLink();
    guard_.i_Cmd(epp::cmd_fdStop, 2);
}

bool ImgWrite::writeTrack() {
    for (int attempt = 1;; ++attempt) {
        record_->passBegins(tr);
        if (guard_.NeedGlobalReset) {
            guard_.resetLink();
        } else {
            console_.byte(13);
            console_.text("Трек");
            char number[16];
            std::snprintf(number, sizeof number, "%4u ", unsigned{tr});
            console_.text(number);
        }
        console_.flush();
        const bool written = writer_.TrackProc(tr, buf);
        record_->attempt(recordedAttempt(tr, attempt, writer_, written, guard_.NeedGlobalReset));
        if (written) return true;

        // Between attempts the keyboard is looked at, so that Esc can end a
        // run that keeps failing; and the attempts are bounded, so that a
        // track that cannot be written does not hold the run for ever.
        if ((keybd::keyin(pc_) & 0xFF) == keybd::kEsc) {
            // The track may now hold anything from its old content to a
            // partial write: the user is told it is not written.
            record_->escape();
            console_.text("Трек ");
            console_.number(tr);
            console_.line(" не записан: запись прервана клавишей Esc.");
            return false;
        }
        if (attempt == kMaxAttempts) {
            if (guard_.NeedGlobalReset) guard_.resetLink();
            console_.text("Трек ");
            console_.number(tr);
            console_.text(" не удалось записать за ");
            console_.number(kMaxAttempts);
            console_.line(" попыток.");
            gaveUp_ = true;
            return false;
        }
    }
}

bool ImgWrite::BufEmpty() const {
    for (const auto& sector : buf)
        for (uint8_t b : sector)
            if (b != kFill) return false;
    return true;
}

}  // namespace imgwrite
