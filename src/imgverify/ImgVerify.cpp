#include "src/imgverify/ImgVerify.h"

#include <algorithm>
#include <cstdio>

#include "formats/ImageFiles.h"
#include "formats/SectorOrder.h"
#include "formats/TrackScanner.h"
#include "fs/OrderCheck.h"
#include "lib/pc/Console.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"
#include "lib/timer/Timer.h"
#include "src/imgverify/VerdictRecord.h"
#include "src/reader/ReaderTexts.h"

namespace imgverify {

namespace {

constexpr std::string_view kLegend[] = {
    "Легенда результата сверки с образом:",
    "== - сектор совпадает с образом,",
    "!= - сектор отличается от образа,",
    "?? - сектор не удалось прочитать,",
};
// What "not comparable" means for each kind of image.
constexpr std::string_view kSectorImageFill =
    "BD - в образе сектор не прочитан (заполнен 0xBD), сравнивать не с чем.";
constexpr std::string_view kTrackImageGap =
    "BD - на дорожке образа нет целого сектора с таким номером, сравнивать не с чем.";

// The summary's lines, one a verdict, the labels padded to one width so the
// counts stand in a column.
// clang-format off
constexpr std::string_view kSummaryLabels[kVerdicts] = {
    "совпадают:        ",
    "отличаются:       ",
    "не прочитаны:     ",
    "не с чем сравнить:",
    "не дочитаны:      ",
};
// clang-format on

}  // namespace

ImgVerify::ImgVerify(pc::Pc& pc)
    : pc_(pc), console_(pc.console()), link_(pc), guard_(link_), road_(pc, link_, guard_) {}

void ImgVerify::run(const std::vector<std::string>& args) {
    link_.probe();

    // The name is used as given, as the other programs do.
    fn = args.empty() ? std::string() : args[0];
    if (fn.empty()) {
        console_.line("Укажите имя образа для сверки с диском !");
        throw pc::Halt{100};
    }

    console_.line("Программа читает диск так же, как imgread, и сверяет прочитанные данные");
    console_.text("с образом \"");
    console_.name(fn);
    console_.line("\", сектор за сектором.");

    // The whole image before the drive starts: a missing or short image
    // ends the run at once, with nothing turned.
    readImage();
    if (thirteenSectors_) {
        road_.readThirteenSectors();
        console_.line(
            "Диск 13-секторный (DOS 3.1 - 3.2.1): каждый трек читается сырыми захватами,");
        console_.line("как в trackraw, секторы 0..12 - по номерам в полях адреса.");
    }

    road_.startDrive();

    reader::printLegend(console_);
    for (auto line : kLegend) console_.line(line);
    console_.line(trackImage_ ? kTrackImageGap : kSectorImageFill);
    console_.newline();
    console_.flush();

    GlobalCl = pc_.clock();
    road_.readDisk([this](uint8_t tr, const reader::tStatus& st, const reader::tBuf& buf) {
        tVerdicts verdicts = compareTrack(st, buf, records_[tr], comparable_[tr], sectors());
        if (road_.trackCutShort()) markCutShort(verdicts);
        showVerdicts(tr, verdicts);
        tally_.add(tr, verdicts, sectors());
        record_->compared(tr, recordedVerdicts(verdicts));
    });

    reader::printReadingTime(console_, timer::Deadline(GlobalCl, 0).elapsed(pc_.clock()));
    printSummary();
    road_.stopDrive();
    console_.flush();

    // After Esc the verdict is that of the tracks compared: a difference
    // found before the stop is not to be lost in a 0.
    if (const int code = exitCode(); code != 0) throw pc::Halt{code};
}

void ImgVerify::readImage() {
    // Of any type the image layer knows; a longer sector image is taken as
    // it is, the rest not looked at.
    formats::ProgramImage image;
    pc::FileStatus status;
    const fs::CatalogOrderCheck order;
    if (!formats::readProgramImage(pc_.files(), fn, image, status, &order))
        pc::failFile(console_, fn, status);
    if (image.orderByContent) fs::showOrderTaken(console_, fn, image.format);
    records_.assign(reader::kImageRecords, reader::tBuf{});
    comparable_.assign(reader::kImageRecords, tComparable{});
    trackImage_ = formats::holdsTracks(image.format);
    if (trackImage_) {
        decodeTracks(image.diskette);
        return;
    }
    thirteenSectors_ = image.sectorsPerTrack == formats::kThirteenSectors;
    if (image.takenBySize) {
        console_.text("Файл размером ");
        console_.number(static_cast<long long>(formats::kThirteenImageBytes));
        console_.line(" байт - образ 13-секторного диска, он берётся как .d13.");
    }
    const int n = sectors();
    for (int t = 0; t < reader::kImageRecords; ++t) {
        for (int s = 0; s < n; ++s)
            std::copy_n(image.sectors.begin() + (t * n + s) * 256, 256, records_[t][s].begin());
        comparable_[t] = comparableSectors(records_[t], n);
    }
}

void ImgVerify::decodeTracks(const formats::Diskette& diskette) {
    // The image is a 13-sector one when more of its tracks are than not.
    int thirteen = 0, recorded = 0;
    for (int t = 0; t < reader::kImageRecords; ++t)
        if (const formats::Track* track = diskette.at(4 * t)) {
            ++recorded;
            thirteen += formats::trackEncoding(track->bits) == formats::Encoding::FiveAndThree;
        }
    thirteenSectors_ = 2 * thirteen > recorded;
    for (int t = 0; t < reader::kImageRecords; ++t) {
        const formats::Track* track = diskette.at(4 * t);
        if (!track) continue;
        if (thirteenSectors_) {
            const auto sectors = formats::decodeThirteenSectors(track->bits, t);
            for (int s = 0; s < formats::kThirteenSectors; ++s) {
                if (!sectors.intact(s)) continue;
                records_[t][s] = sectors.data(s);
                comparable_[t][s] = true;
            }
            continue;
        }
        const auto sectors = formats::decodeSectors(track->bits, t);
        for (int p = 0; p < 16; ++p) {
            if (!sectors.intact(p)) continue;
            const int logical = formats::kDosLogicalOfPhysical[p];
            records_[t][logical] = sectors.data(p);
            comparable_[t][logical] = true;
        }
    }
}

void ImgVerify::showVerdicts(uint8_t tr, const tVerdicts& verdicts) {
    // The codes stand under those of the pass lines above: the head is as
    // wide as "Track #  3 [1] " and the table label.
    console_.text("Сверка #");
    char number[8];
    std::snprintf(number, sizeof number, "%3u", unsigned{tr});
    console_.text(number);
    console_.text(" с образом:  ");
    for (int s = 0; s < sectors(); ++s) {
        console_.text(" ");
        console_.text(kVerdictCodes[verdicts[s]]);
    }
    console_.newline();
    console_.flush();
}

void ImgVerify::printSummary() {
    console_.newline();
    console_.text("Итог сверки, проверено треков: ");
    console_.number(tally_.tracksChecked());
    console_.text(" из ");
    console_.number(reader::kImageRecords);
    console_.line(".");
    for (int v = 0; v < kVerdicts; ++v) {
        // Only a stop cuts a track short: a run without one shows no line
        // for it.
        if (v == vCutShort && tally_.sectors(vCutShort) == 0) continue;
        console_.text(kSummaryLabels[v]);
        char count[8];
        std::snprintf(count, sizeof count, "%4d", tally_.sectors(static_cast<Verdict>(v)));
        console_.text(count);
        // Where the trouble lies; the matching sectors need no list.
        const TrackSet& tracks = tally_.tracks(static_cast<Verdict>(v));
        if (v != vSame && tracks.any()) {
            console_.text(tracks.count() == 1 ? ", трек " : ", треки ");
            console_.text(trackList(tracks));
        }
        console_.newline();
    }
    switch (exitCode()) {
        case kExitDiffers:
            console_.line("Диск отличается от образа !");
            break;
        case kExitUnreadable:
            console_.line("Часть секторов диска не удалось прочитать !");
            break;
        case kExitNothingCompared:
            console_.line(tally_.sectors(vUnreadable) == 0
                              ? "Ничего не сравнено: в образе нет секторов, с которыми можно "
                                "сравнить диск !"
                              : "Ничего не сравнено: ни один сектор образа не прочитан с диска !");
            break;
        default:
            console_.line("Все сравнимые секторы совпадают с образом.");
            break;
    }
}

int ImgVerify::exitCode() const {
    if (tally_.sectors(vDiffers) > 0) return kExitDiffers;
    if (tally_.sectors(vSame) == 0) return kExitNothingCompared;
    if (tally_.sectors(vUnreadable) > 0) return kExitUnreadable;
    return 0;
}

}  // namespace imgverify
