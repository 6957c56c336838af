#include "src/imgwrite/ImgWrite.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "formats/ThirteenSectors.h"
#include "fs/OrderCheck.h"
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

    readImage();

    AllTime = pc_.clock();
    DiskProc();
    finish(gaveUp_ ? kExitTrackNotWritten : unwritable_ > 0 ? kExitTrackNotFaithful : 0);
}

void ImgWrite::readImage() {
    // All of it before the drive starts: a file that is missing, cut short,
    // damaged or of another type than it seems ends the run with nothing
    // written, never after some tracks have been formatted.
    formats::ProgramImage image;
    pc::FileStatus status;
    const fs::CatalogOrderCheck order;
    if (!formats::readProgramImage(pc_.files(), fn, image, status, &order))
        pc::failFile(console_, fn, status);
    trackImage_ = formats::holdsTracks(image.format);
    if (!trackImage_) {
        if (image.orderByContent) {
            fs::showOrderTaken(console_, fn, image.format);
            console_.newline();
            console_.flush();
        }
        thirteenSectors_ = image.sectorsPerTrack == formats::kThirteenSectors;
        if (thirteenSectors_) showThirteenSectorImage(image);
        sectors_ = std::move(image.sectors);
        return;
    }
    plans_ = planTracks(image);
    showTrackImage(image);
}

void ImgWrite::showTrackImage(const formats::ProgramImage& image) {
    const char* kind = image.format == formats::ImageFormat::Woz   ? "WOZ"
                       : image.format == formats::ImageFormat::Nib ? ".nib"
                       : image.format == formats::ImageFormat::Nb2 ? ".nb2"
                                                                   : "снимки trackraw";
    console_.text("Образ \"");
    console_.name(fn);
    console_.text("\" - образ дорожек (");
    console_.text(kind);
    console_.line("): каждая дорожка пишется так,");
    console_.line("как она записана в образе, а не из секторов.");
    for (int quarter : image.strayQuarters) {
        // The position as a track number: 17.25, 17.5, 17.75, 35.
        static constexpr const char* kQuarters[] = {"", ".25", ".5", ".75"};
        console_.text("Запись на треке ");
        console_.number(quarter / 4);
        console_.text(kQuarters[quarter % 4]);
        console_.line(" не будет записана: пишутся только целые треки 0-34.");
    }
    if (image.skippedDescriptors > 0) {
        console_.text("Описателей, которые не могут быть верны, пропущено: ");
        console_.number(static_cast<long long>(image.skippedDescriptors));
        console_.line(".");
    }
    console_.newline();
    console_.flush();
}

void ImgWrite::showThirteenSectorImage(const formats::ProgramImage& image) {
    console_.text("Образ \"");
    console_.text(fn);
    if (image.takenBySize) {
        console_.text("\" размером ");
        console_.number(static_cast<long long>(formats::kThirteenImageBytes));
        console_.line(" байт - образ 13-секторного диска, он берётся как .d13:");
    } else {
        console_.line("\" - образ 13-секторного диска (.d13):");
    }
    console_.line("дорожки пишутся так, как их размечает DOS 3.2.1 (13 секторов, код 5 и 3).");
    console_.newline();
    console_.flush();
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

    for (tr = 0;; ++tr) {
        guard_.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * tr));
        if (thirteenSectors_) {
            record_->trackSectors(tr, formats::kThirteenSectors);
            thirteen_.assign(sectors_.begin() + tr * formats::kThirteenRecordBytes,
                             sectors_.begin() + (tr + 1) * formats::kThirteenRecordBytes);
        } else if (!trackImage_) {
            for (int s = 0; s < 16; ++s)
                std::copy_n(sectors_.begin() + (tr * 16 + s) * 256, 256, buf[s].begin());
        }
        if (trackImage_ && plans_[tr].kind == TrackPlan::Kind::Unwritable) {
            noteUnwritable(plans_[tr]);
            record_->trackUnwritable(tr);
        } else if (trackImage_ && plans_[tr].kind == TrackPlan::Kind::NotInImage) {
            noteNotInImage(plans_[tr]);
            record_->trackNotInImage(tr);
        } else if (skipTrack()) {
            record_->trackSkipped(tr);
        } else {
            if (!writeTrack()) break;
            if ((keybd::keyin(pc_) & 0xFF) == keybd::kEsc) {
                record_->escape();
                break;
            }
        }
        if (tr == kLastTrack) break;
    }

    console_.newline();
    if (unwritable_ > 0) {
        console_.text("Не записано треков образа: ");
        console_.number(unwritable_);
        console_.line(" (см. выше).");
    }
    if (notInImage_ > 0) {
        console_.text("Треков, которых нет в образе: ");
        console_.number(notInImage_);
        console_.line(" (не записаны, см. выше).");
    }
    // A run that Esc ended after a link fault: the bridge's state is not
    // known, so the link is reset before the drive is told to stop.
    if (guard_.NeedGlobalReset) guard_.resetLink();
    guard_.i_Cmd(epp::cmd_fdStop, 2);
}

bool ImgWrite::skipTrack() const {
    if (!fastMode) return false;
    if (thirteenSectors_)
        return std::all_of(thirteen_.begin(), thirteen_.end(),
                           [](uint8_t b) { return b == kFill; });
    return trackImage_ ? plans_[tr].kind == TrackPlan::Kind::Unformatted : BufEmpty();
}

void ImgWrite::noteUnwritable(const TrackPlan& plan) {
    // Named in its place among the track lines; the diskette's track keeps
    // what it had, and the run goes on with the others.
    notWrittenBecause();
    switch (plan.problem) {
        case formats::FitProblem::WeakField: {
            using Part = formats::FieldPlace::Part;
            console_.text(plan.weak.part == Part::Address ? "в адресном поле сектора "
                          : plan.weak.part == Part::Data  ? "в поле данных сектора "
                                                          : "между полями сектора ");
            console_.number(plan.weak.sector);
            console_.text(" (с бита ");
            console_.number(static_cast<long long>(plan.weak.cell));
            console_.line(") есть место без переходов, оно читается случайно.");
            break;
        }
        case formats::FitProblem::TooLong:
            console_.text("поля и то, что между ними, занимают ");
            console_.number(static_cast<long long>(plan.fixedCells));
            console_.text(" бит, а оборот диска вмещает ");
            console_.number(static_cast<long long>(formats::kRevolutionCells));
            console_.line(".");
            break;
        case formats::FitProblem::NoGap:
            console_.line("нет промежутка из синхрогрупп, чтобы начать её и подогнать к обороту.");
            break;
        case formats::FitProblem::None:
            console_.line("в потоке дорожки оказался байт 0x22, конец потока.");
            break;
    }
    console_.flush();
    ++unwritable_;
}

void ImgWrite::notWrittenBecause() {
    console_.text("Трек ");
    console_.number(tr);
    console_.text(" не записан: ");
}

void ImgWrite::noteNotInImage(const TrackPlan& plan) {
    // A capture that lacks a track, or a nibble image's fill, is no proof
    // that the track was blank: the diskette's track keeps what it had.
    notWrittenBecause();
    switch (plan.absence) {
        case formats::TrackAbsence::FillOnly:
            console_.text("в образе на его месте только заполнитель 0x00");
            break;
        case formats::TrackAbsence::NoRevolution:
            console_.text("ни один снимок не проходит его полный оборот");
            break;
        case formats::TrackAbsence::NotInFile:
        case formats::TrackAbsence::None:
            console_.text("его нет в образе");
            break;
    }
    console_.line(", на дискете он остаётся прежним.");
    console_.flush();
    ++notInImage_;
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
        const bool written = sendTrack();
        record_->attempt(recordedAttempt(tr, attempt, writer_, written, guard_.NeedGlobalReset));
        if (written) return true;

        // Between attempts the keyboard is looked at, so that Esc can end a
        // run that keeps failing; and the attempts are bounded, so that a
        // track that cannot be written does not hold the run for ever.
        if ((keybd::keyin(pc_) & 0xFF) == keybd::kEsc) {
            // The track may now hold anything from its old content to a
            // partial write: the user is told it is not written.
            record_->escape();
            notWrittenBecause();
            console_.line("запись прервана клавишей Esc.");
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

bool ImgWrite::sendTrack() {
    if (trackImage_)
        return writer_.StreamProc(std::span<const uint8_t, kStreamBytes>(plans_[tr].stream));
    if (thirteenSectors_) {
        // Made afresh for each attempt from the track's sectors, the time it
        // takes far below a revolution's.
        const formats::TrackBits stream = formats::thirteenSectorTrack(
            tr, std::span<const uint8_t, formats::kThirteenRecordBytes>(thirteen_),
            kStreamBytes * 8);
        return writer_.StreamProc(std::span<const uint8_t, kStreamBytes>(stream.bytes()));
    }
    return writer_.TrackProc(tr, buf);
}

bool ImgWrite::BufEmpty() const {
    for (const auto& sector : buf)
        for (uint8_t b : sector)
            if (b != kFill) return false;
    return true;
}

}  // namespace imgwrite
