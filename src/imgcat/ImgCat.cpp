#include "src/imgcat/ImgCat.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "fs/OrderCheck.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"

namespace imgcat {

namespace {

using Kind = fs::Problem::Kind;

// "7" or "3-5": a run of numbers.
std::string numberRun(int first, int last) {
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

// Numbers in ascending order, runs of neighbours joined, each after
// `prefix`: "0-7, 9, 12-13".
std::string runs(std::vector<int> numbers, const std::string& prefix = "") {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += prefix + numberRun(numbers[i], numbers[j]);
        i = j + 1;
    }
    return out;
}

// Sectors as the catalog lines name them, each run after its track:
// "26/0-7, 26/9, 27/3".
std::string sectorRuns(const std::vector<fs::SectorRef>& sectors) {
    std::map<int, std::vector<int>> byTrack;
    for (const fs::SectorRef& s : sectors) byTrack[s.track].push_back(s.sector);
    std::string out;
    for (const auto& [track, list] : byTrack) {
        if (!out.empty()) out += ", ";
        out += runs(list, std::to_string(track) + "/");
    }
    return out;
}

}  // namespace

void ImgCat::halt(int code) {
    console_.flush();
    throw pc::Halt{code};
}

void ImgCat::run(const std::vector<std::string>& args) {
    std::vector<std::string> names;
    for (const std::string& a : args) {
        if (a == kAppleOption)
            charset_ = fs::Charset::Apple;
        else
            names.push_back(a);
    }
    // The name is used as given, as the other programs do.
    fn = names.empty() ? std::string() : names[0];
    if (fn.empty()) {
        console_.line("Укажите имя файла образа !");
        halt(kExitNoFileName);
    }
    record_->dosNames(charset_);

    pc::FileStatus status;
    if (!fs::readImageView(files_, fn, image_, status)) pc::failFile(console_, fn, status);
    catalog_ = fs::readCatalog(image_.view);
    if (image_.orderByContent) fs::showOrderTaken(console_, fn, image_.format);
    showHead();
    if (!catalog_.found()) {
        showSummary();
        halt(kExitNoFileSystem);
    }
    console_.newline();
    for (size_t i = 0; i < catalog_.files.size(); ++i)
        showFile(catalog_.files[i], static_cast<int>(i));
    showProblems();
    showSummary();

    const fs::CatalogSummary sum = fs::summarize(catalog_, image_.view);
    if (sum.damaged > 0 || sum.lost > 0 || !catalog_.problems.empty() ||
        catalog_.problemsLeftOut > 0)
        halt(kExitDamaged);
    console_.flush();
}

void ImgCat::showHead() {
    if (!formats::holdsTracks(image_.format) && image_.records < formats::Diskette::kTracks) {
        console_.text("Образ короче 35 треков: ");
        console_.text(image_.records == 0
                          ? std::string("в нём нет ни одного целого трека.")
                          : "треки " + numberRun(image_.records, formats::Diskette::kTracks - 1) +
                                " не известны.");
        console_.newline();
    }
    console_.text("Каталог образа \"");
    console_.text(fn);
    console_.text("\"");
    switch (catalog_.kind) {
        case fs::FileSystemKind::None:
            console_.line(": файловая система не распознана.");
            return;
        case fs::FileSystemKind::Dos33:
            console_.text(catalog_.sectorsPerTrack == 13 ? " (DOS 3.2, " : " (DOS 3.3, ");
            console_.text(catalog_.volume > 0 ? "том " + fs::volumeText(catalog_)
                                              : std::string("том не известен"));
            break;
        case fs::FileSystemKind::Prodos:
            console_.text(" (ProDOS, том /");
            console_.text(fs::volumeText(catalog_));
            break;
    }
    console_.line("):");
}

std::string ImgCat::fileName(int index) const {
    return fs::fileNameText(catalog_, catalog_.files[static_cast<size_t>(index)], charset_);
}

std::string ImgCat::placesText(const fs::FileEntry& file) const {
    if (catalog_.kind == fs::FileSystemKind::Prodos) return runs(file.unknownBlocks);
    return sectorRuns(file.unknown);
}

void ImgCat::showFile(const fs::FileEntry& file, int index) {
    // The line DOS's CATALOG shows: lock, type, a count of three digits, name.
    char count[16];
    std::snprintf(count, sizeof count, " %03d ", file.count);
    console_.text(file.locked ? "*" : " ");
    console_.text(fs::typeText(catalog_, file));
    console_.text(count);
    console_.text(fileName(index));
    console_.newline();

    const bool prodos = catalog_.kind == fs::FileSystemKind::Prodos;
    const size_t unknown = prodos ? file.unknownBlocks.size() : file.unknown.size();
    auto note = [&](const std::string& text) {
        console_.text("       ");
        console_.line(text);
    };
    if (file.deleted) {
        note("удалён; осталось на диске секторов: " + std::to_string(file.remaining) +
             (file.state == fs::FileState::Lost ? " (его список секторов уже не найти)" : ""));
        return;
    }
    switch (file.state) {
        case fs::FileState::Whole:
            return;
        case fs::FileState::Lost:
            if (!file.unknown.empty())
                note(std::string("потерян: не прочитан ") +
                     (prodos ? "его ключевой блок " : "его список секторов ") + placesText(file));
            else
                note("потерян: его список секторов не найти (см. замечания)");
            return;
        case fs::FileState::Damaged:
            if (unknown > 0)
                note(std::string(prodos ? "не прочитано блоков: " : "не прочитано секторов: ") +
                     std::to_string(unknown) + " из " + std::to_string(file.count) + ": " +
                     placesText(file));
            else
                note("повреждён: часть его секторов не найти (см. замечания)");
            return;
    }
}

std::string ImgCat::placeText(const fs::Place& p) const {
    if (p.block >= 0) return "блок " + std::to_string(p.block);
    return std::to_string(p.track) + "/" + std::to_string(p.sector);
}

std::string ImgCat::problemText(const fs::Problem& p) const {
    const std::string at = placeText(p.at), target = placeText(p.target);
    const std::string file = p.file >= 0 ? fileName(p.file) + ": " : std::string();
    const bool prodos = catalog_.kind == fs::FileSystemKind::Prodos;
    const std::string units = prodos ? "блоков" : "секторов";
    switch (p.kind) {
        case Kind::VtocUnknown:
            return "VTOC (17/0) не прочитан: каталог взят там, где его начинает DOS.";
        case Kind::CatalogUnknown:
            return (prodos ? "блок каталога тома " + std::to_string(p.at.block)
                           : "сектор каталога " + at) +
                   " не прочитан.";
        case Kind::CatalogResumed:
            return "просмотр каталога продолжен с " + target +
                   ", где DOS кладёт следующий сектор каталога.";
        case Kind::ListUnknown:
            return file + (prodos ? "не прочитан индексный " : "не прочитан список секторов ") +
                   at + ".";
        case Kind::PointerOutOfRange:
            return file + "ссылка в " + at + " на " +
                   (prodos
                        ? "блок " + std::to_string(p.target.block)
                        : std::to_string(p.target.track) + "/" + std::to_string(p.target.sector)) +
                   ", которого на диске нет.";
        case Kind::PointsAtSystem:
            return file + "ссылка в " + at + " на " + target + ", место самой файловой системы.";
        case Kind::Loop:
            return file + "цепочка из " + at + " возвращается к " + target + ".";
        case Kind::ListedTwice:
            return file + target + " назван дважды (в " + at + ").";
        case Kind::SectorShared:
            return at + " принадлежит двум файлам, второй - " + file.substr(0, file.size() - 2) +
                   ".";
        case Kind::ListOffset:
            return file + "список " + at + " начинается с сектора файла " +
                   std::to_string(p.found) + ", а не " + std::to_string(p.expected) + ".";
        case Kind::CountDiffers:
            return file + "в каталоге " + units + " " + std::to_string(p.expected) + ", найдено " +
                   std::to_string(p.found) + ".";
        case Kind::FileCountDiffers:
            return file + "в заголовке каталога (" + at + ") записей " +
                   std::to_string(p.expected) + ", найдено " + std::to_string(p.found) + ".";
        case Kind::LongerThanDisk:
            return file + "в каталоге " + units + " " + std::to_string(p.expected) +
                   " - больше, чем на всём диске.";
        case Kind::BadDirectory:
            return file + at + " - не блок каталога, каким его ждали.";
        case Kind::BadEntry:
            return file + "запись в " + at + " - неизвестного вида хранения.";
        case Kind::VolumeLarger:
            return "том насчитывает " + std::to_string(p.expected) +
                   " блоков, больше, чем в образе.";
    }
    return "";
}

void ImgCat::showProblems() {
    // A list that is not known is told on its file's line.
    auto shown = [](const fs::Problem& p) { return p.kind != Kind::ListUnknown; };
    if (std::none_of(catalog_.problems.begin(), catalog_.problems.end(), shown) &&
        catalog_.problemsLeftOut == 0)
        return;
    console_.newline();
    console_.line("Замечания:");
    for (const fs::Problem& p : catalog_.problems) {
        if (!shown(p)) continue;
        console_.text("  ");
        console_.line(problemText(p));
    }
    if (catalog_.problemsLeftOut > 0) {
        console_.text("  и ещё замечаний: ");
        console_.number(catalog_.problemsLeftOut);
        console_.line(".");
    }
}

void ImgCat::showSummary() {
    const fs::CatalogSummary sum = fs::summarize(catalog_, image_.view);
    console_.newline();
    if (catalog_.found()) {
        console_.text("Файлов целых: ");
        console_.number(sum.whole);
        console_.text(", повреждённых: ");
        console_.number(sum.damaged);
        console_.text(", потерянных: ");
        console_.number(sum.lost);
        if (sum.deleted > 0) {
            console_.text("; удалённых: ");
            console_.number(sum.deleted);
        }
        console_.line(".");
        console_.text("Секторов вне файлов: ");
    } else {
        console_.text("Секторов: ");
    }
    console_.number(sum.outsideFiles);
    console_.text(", из них не прочитано: ");
    console_.number(sum.outsideFilesUnknown);
    console_.line(".");
}

}  // namespace imgcat
