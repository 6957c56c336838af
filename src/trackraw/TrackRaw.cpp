#include "src/trackraw/TrackRaw.h"

#include <algorithm>
#include <cstdio>

#include "lib/epp/Commands.h"
#include "lib/keybd/Keybd.h"
#include "lib/pc/Halt.h"
#include "lib/rwts/LinkResets.h"
#include "lib/timer/Timer.h"
#include "src/trackraw/CaptureRecord.h"
#include "src/trackraw/TrackNumber.h"

namespace trackraw {

namespace {

constexpr uint8_t kEnter = 13;

constexpr std::array<std::string_view, 6> kLegend = {
    "Легенда результата чтения секторов (0..15):",
    "+ - успешное чтение,",
    "_ - такой сектор вообще не найден,",
    "- - не найдено поле данных,",
    "C - ошибка контрольной суммы в поле данных,",
    "T - указанный трек в поле адреса не соответствует ожиданиям.",
};

constexpr const char* kNotNumber = " аргумент должен быть числом.";
constexpr const char* kNotTrack = " аргумент должен быть номером трека от 0 до 34.";

// What a track argument says: the number it converts to, or that it is none.
struct TrackArgument {
    bool number = false;
    int64_t value = 0;
};

TrackArgument convertArgument(std::string_view text) {
    TrackArgument a;
    a.number = convertNumber(text, a.value);
    return a;
}

// Ends the run with the argument's message and exit code. The file has been
// opened by then, the drive not yet started.
[[noreturn]] void badArgument(pc::Console& console, const char* which, const char* what, int code) {
    console.text(which);
    console.line(what);
    throw pc::Halt{code};
}

bool isTrack(int64_t value) {
    return value >= 0 && value <= kLastTrack;
}

void rightAligned(pc::Console& console, const char* format, unsigned value) {
    char field[16];
    std::snprintf(field, sizeof field, format, value);
    console.text(field);
}

}  // namespace

TrackRaw::TrackRaw(pc::Pc& pc)
    : pc_(pc),
      console_(pc.console()),
      link_(pc),
      guard_(link_),
      seq_(guard_),
      image_(pc.files(), console_) {}

void TrackRaw::run(const std::vector<std::string>& args) {
    link_.probe();

    // The name is used as given: no extension is added.
    fn = args.empty() ? std::string() : args[0];
    if (fn.empty()) {
        console_.line("Укажите имя файла для сохранения образа !");
        throw pc::Halt{100};
    }
    image_.open(fn);
    trackRange(args);

    console_.text("Работаем от трека ");
    console_.number(from_tr);
    console_.text(" до ");
    console_.number(to_tr);
    console_.line(".");
    console_.newline();
    console_.line("Программа получает от моста \"сырые\" данные диска, проводя лишь");
    console_.line("общий анализ их структуры. Полученные данные будут сохранены в файле");
    console_.text("\"");
    console_.name(fn);
    console_.line("\" в формате расширенного nibble-образа.");
    console_.flush();

    // No recalibration here: NeedReHead starts set, so the first pass does it.
    guard_.i_Cmd(epp::cmd_fdStart, 1);

    console_.newline();
    for (auto line : kLegend) console_.line(line);
    console_.newline();
    console_.flush();

    bool go = true;
    for (tries2 = 1; go && tries2 <= kSweeps; ++tries2)
        for (pass_.tr = from_tr; go && pass_.tr <= to_tr; ++pass_.tr) go = ReadTrack();

    finalReport();
    image_.close();
    guard_.i_Cmd(epp::cmd_fdStop, 2);
    console_.flush();
}

void TrackRaw::trackRange(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        console_.line("Вторым аргументом можно указать номер требуемого трека.");
        console_.line("Вторым и третьим аргументом можно указать диапазон треков.");
        return;
    }
    // Both arguments are converted first, the second then the third: a
    // text that is no number is reported before a number that is no track,
    // so "35 x" ends with the third argument's code. The range check, which
    // is ours, comes after, the second argument's first.
    const TrackArgument first = convertArgument(args[1]);
    if (!first.number) badArgument(console_, "Второй", kNotNumber, kExitBadFirstTrack);
    const TrackArgument last = args.size() < 3 ? first : convertArgument(args[2]);
    if (!last.number) badArgument(console_, "Третий", kNotNumber, kExitBadLastTrack);
    if (!isTrack(first.value)) badArgument(console_, "Второй", kNotTrack, kExitBadFirstTrack);
    if (!isTrack(last.value)) badArgument(console_, "Третий", kNotTrack, kExitBadLastTrack);
    from_tr = static_cast<uint8_t>(first.value);
    to_tr = static_cast<uint8_t>(last.value);
}

bool TrackRaw::ReadTrack() {
    const uint8_t tr = pass_.tr;
    pass_.st_s.fill(stNotFound);
    pass_.sectors = 16;
    p_num_err = 255;
    tries1 = 1;
    nOffs = 0;
    rwts::LinkResetsInARow resets;
    for (;;) {
        record_->passBegins(tr);
        if (tries1 % 4 == 0)
            SeqTable = SeqTable == rwts::stAgatOk ? rwts::stApple33 : rwts::stAgatOk;
        seq_.SetSeqTable(SeqTable, false);
        // From the 9th try on, odd tries read off the centre, in growing
        // steps alternately up and down: +1 from 17, -1 from 25, +2 from 33...
        if (tries1 > 8) {
            if (tries1 % 2 == 1) {
                const int q = tries1 / 8;
                nOffs = static_cast<int8_t>(q % 2 == 0 ? q / 2 : -(q / 2));
            } else {
                nOffs = 0;
            }
        }
        // Below track 0 there is only the stop.
        if (tr == 0 && nOffs < 0) nOffs = 0;
        const rwts::tOffset& offset = rwts::offsetEntry(nOffs);

        console_.text("Track #");
        rightAligned(console_, "%3u", tr);
        console_.text(offset.nm);
        console_.text(" [");
        rightAligned(console_, "%2u", tries1);
        console_.text("/");
        console_.number(tries2);
        console_.text("] ");
        console_.text(SeqTable == rwts::stAgatOk ? "(AG) " : "(AP) ");
        console_.flush();

        if (pass_.NeedReHead) {
            guard_.i_Cmd(epp::cmd_MoveHeadToZero, 1);
            timer::delay(pc_, 3'000'000);
            pass_.NeedReHead = false;
        }
        guard_.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * tr));
        rwts::nudgeHead(guard_, offset);

        // What the track had before this pass, for a pass that is not kept.
        const std::array<rStatus, 16> statusesBefore = pass_.st_s;
        const uint8_t sectorsBefore = pass_.sectors;
        const bool readBefore = st_t[tr];
        ProcTrack(guard_, pass_);
        if (pass_.sectors != 16) record_->trackSectors(tr, pass_.sectors);
        ShowTrack();
        record_->pass(recordedPass(pass_, tries1, tries2, SeqTable, nOffs, image_.header(),
                                   guard_.NeedGlobalReset));

        if (guard_.NeedGlobalReset) {
            // The capture is not stored and the pass does not count. Its line
            // shows what it saw, but nothing it saw stands: the file holds no
            // proof of it. So the track's statuses and its "read" mark go
            // back to what the stored passes gave, and a sector that only
            // this capture showed intact is looked for again.
            pass_.st_s = statusesBefore;
            pass_.sectors = sectorsBefore;
            st_t[tr] = readBefore;
            tr_ok = std::all_of(pass_.st_s.begin(), pass_.st_s.begin() + pass_.sectors,
                                [](rStatus s) { return s == stOk; });
            guard_.resetLink();
            // `key` stays as the last stored pass left it, so an Enter read
            // then ends this track too. Resets in a row are bounded, so that
            // a bridge that keeps failing cannot hold the run on one track
            // for ever (each costs 2 seconds and the wait that ran out); a
            // track given up is where the keyboard is looked at, so that Esc
            // still ends such a run.
            if (resets.leaveTrack(console_, tr)) {
                key = keybd::keyin(pc_);
                if ((key & 0xFF) != keybd::kEsc) return true;
                record_->escape();
                return false;
            }
        } else {
            resets.passWentThrough();
            image_.addTrack(tr, SeqTable, nOffs, pass_.BufRaw, pass_.sz);
            if (num_err >= p_num_err) ++tries1;
            p_num_err = num_err;
            key = keybd::keyin(pc_);
            if ((key & 0xFF) == keybd::kEsc) record_->escape();
            if ((key & 0xFF) == keybd::kEsc || image_.ForceHalt) return false;
        }
        if (tries1 > kMaxTries || tr_ok || (key & 0xFF) == kEnter) return true;
    }
}

void TrackRaw::ShowTrack() {
    tr_ok = true;
    num_err = 0;
    for (uint8_t sc = 0; sc < pass_.sectors; ++sc) {
        const rStatus status = pass_.st_s[sc];
        console_.text(" ");
        console_.byte(static_cast<uint8_t>(ch[status]));
        if (status != stOk) {
            ++num_err;
            tr_ok = false;
        }
    }
    rightAligned(console_, "%6u", pass_.sz);
    // The fill report: the table as it was before this pass is stored.
    console_.text("  F: ");
    char percent[16];
    std::snprintf(percent, sizeof percent, "%2ld",
                  formats::fillPercent(image_.header().usedCount()));
    console_.text(percent);
    console_.text("%");
    if (tr_ok) {
        rightAligned(console_, "%4u", pass_.tr);
        console_.text(" Ok");
        st_t[pass_.tr] = true;
    }
    console_.newline();
    console_.flush();
}

void TrackRaw::finalReport() {
    bool all = true;
    for (int t = from_tr; t <= to_tr; ++t) all = all && st_t[t];
    tr_ok = all;
    if (tr_ok) return;
    console_.line("Непрочитавшиеся все таки треки:");
    for (int t = from_tr; t <= to_tr; ++t) {
        if (st_t[t]) continue;
        console_.number(t);
        console_.text(" ");
    }
    console_.newline();
    console_.line("Программу можно запустить еще раз, указав то же имя файла-образа");
    console_.line("- если повезет - он будет дополнен правильными данными.");
}

}  // namespace trackraw
