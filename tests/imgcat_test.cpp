// imgcat, the whole program: catalogs of volumes written byte by byte, the
// files that unknown sectors hit, images of every type, the names in both
// character sets and under both console encodings, and hand-made bad
// catalogs, none of which may hang or crash it.
#include "src/imgcat/ImgCat.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <optional>

#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "launch/Launch.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/DiskFixtures.h"
#include "tests/ProgramRun.h"

namespace {

using test::cp866;
using test::TS;

const launch::ProgramInfo kImgCat{
    "imgcat", "[--apple] IMAGE", "", {.bridge = false, .own = {imgcat::kAppleOption}}};

test::RunResult imgcatOn(pc::ConsoleSink& sink, const std::vector<std::string>& args) {
    return test::runFileProgram(kImgCat, launch::fileBodyOf<imgcat::ImgCat>(), args, sink);
}

test::RunResult imgcat(const std::vector<std::string>& args) {
    return test::runFileProgram(kImgCat, launch::fileBodyOf<imgcat::ImgCat>(), args);
}

void fill(std::vector<uint8_t>& image, TS s) {
    std::fill_n(image.begin() + (s.track * 16 + s.sector) * 256, 256, 0xBD);
}

// A volume of four files: an Applesoft program, a locked letter with a
// Cyrillic name, a binary of fifteen sectors, and a deleted text.
test::DosVolume letters() {
    test::DosVolume disk;
    disk.addFile(test::agatName(U"HELLO"), 0x02, {{18, 15}}, {{18, 14}});
    disk.addFile(test::agatName(U"ПИСЬМО"), 0x00, {{19, 15}}, {{19, 14}, {19, 13}}, true);
    std::vector<TS> big;
    for (int s = 14; s >= 0; --s) big.push_back({20, s});
    disk.addFile(test::agatName(U"BIG"), 0x04, {{20, 15}}, big);
    const auto old = disk.addFile(test::agatName(U"OLD"), 0x00, {{21, 15}}, {{21, 14}});
    disk.deleteFile(old, {{21, 15}, {21, 14}});
    return disk;
}

std::string head(const std::string& path, const std::string& volume) {
    return cp866("Каталог образа \"" + path + "\" (" + volume + "):\n\n");
}

TEST(ImgCat, ListsADosVolumeAsDosCatalogDoes) {
    test::Scratch dir;
    dir.write("v.dsk", letters().image());
    const auto r = imgcat({dir.path("v.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console,
              head(dir.path("v.dsk"), "DOS 3.3, том 254") +
                  cp866(" A 002 HELLO\n"
                        "*T 003 ПИСЬМО\n"
                        " B 016 BIG\n"
                        " T 002 OLD\n"
                        "       удалён; осталось на диске секторов: 2\n"
                        "\n"
                        "Файлов целых: 3, повреждённых: 0, потерянных: 0; удалённых: 1.\n"
                        "Секторов вне файлов: 539, из них не прочитано: 0.\n"));
}

TEST(ImgCat, SaysHowManySectorsOfAFileAreNotKnownAndWhich) {
    test::Scratch dir;
    auto image = letters().image();
    for (int s : {3, 4, 5, 9}) fill(image, {20, s});
    fill(image, {19, 15});
    fill(image, {17, 13});  // an empty catalog sector
    dir.write("v.dsk", image);
    const auto r = imgcat({dir.path("v.dsk")});
    EXPECT_EQ(r.code, imgcat::kExitDamaged);
    EXPECT_EQ(r.console,
              head(dir.path("v.dsk"), "DOS 3.3, том 254") +
                  cp866(" A 002 HELLO\n"
                        "*T 003 ПИСЬМО\n"
                        "       потерян: не прочитан его список секторов 19/15\n"
                        " B 016 BIG\n"
                        "       не прочитано секторов: 4 из 16: 20/3-5, 20/9\n"
                        " T 002 OLD\n"
                        "       удалён; осталось на диске секторов: 2\n"
                        "\n"
                        "Замечания:\n"
                        "  сектор каталога 17/13 не прочитан.\n"
                        "  просмотр каталога продолжен с 17/12, где DOS кладёт следующий сектор "
                        "каталога.\n"
                        "\n"
                        "Файлов целых: 1, повреждённых: 1, потерянных: 1; удалённых: 1.\n"
                        "Секторов вне файлов: 541, из них не прочитано: 1.\n"));
}

TEST(ImgCat, AProdosVolumeWithASubdirectoryAndATreeFile) {
    test::ProdosVolume disk = test::prodosVolumeWithATree();
    test::Scratch dir;
    dir.write("p.po", test::prodosOrderOf(disk.image()));
    const auto r = imgcat({dir.path("p.po")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, head(dir.path("p.po"), "ProDOS, том /LORK.DISK") +
                             cp866(" TXT 001 README\n"
                                   "*BIN 005 PROGRAM\n"
                                   " DIR 002 SUB\n"
                                   " TXT 001 SUB/INNER\n"
                                   " BIN 008 SUB/BIGTREE\n"
                                   " DIR 001 SUB/DEEPER\n"
                                   " TXT 001 SUB/DEEPER/X\n"
                                   "\n"
                                   "Файлов целых: 7, повреждённых: 0, потерянных: 0.\n"
                                   "Секторов вне файлов: 522, из них не прочитано: 0.\n"));
    // A lost data block of the tree is named by its number.
    auto image = disk.image();
    fill(image, {2, test::kBlockHalves[19 % 8][0]});
    dir.write("damaged.po", test::prodosOrderOf(image));
    const auto d = imgcat({dir.path("damaged.po")});
    EXPECT_EQ(d.code, imgcat::kExitDamaged);
    EXPECT_NE(d.console.find(cp866(" BIN 008 SUB/BIGTREE\n"
                                   "       не прочитано блоков: 1 из 8: 19\n")),
              std::string::npos)
        << pc::cp866ToUtf8(d.console);
}

// Sets LC_ALL for one test and puts the old value back.
class LocaleFor {
public:
    explicit LocaleFor(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) old_ = old;
        setenv("LC_ALL", value, 1);
    }
    ~LocaleFor() { old_ ? setenv("LC_ALL", old_->c_str(), 1) : unsetenv("LC_ALL"); }

private:
    std::optional<std::string> old_;
};

// What imgcat writes to a terminal under `locale`.
std::string onTerminal(const char* locale, const std::vector<std::string>& args) {
    const LocaleFor scope(locale);
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) return "<no stream>";
    {
        pc::TerminalSink sink(pc::ConsoleEncoding::Auto, stream);
        imgcatOn(sink, args);
    }
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

TEST(ImgCat, ACyrillicNameInTheAgatsSetUnderBothEncodingsOfTheConsole) {
    test::Scratch dir;
    dir.write("v.dsk", letters().image());
    const std::string utf8 = onTerminal("ru_RU.UTF-8", {dir.path("v.dsk")});
    EXPECT_NE(utf8.find("*T 003 ПИСЬМО\n"), std::string::npos) << utf8;
    const std::string dos = onTerminal("ru_RU.CP866", {dir.path("v.dsk")});
    EXPECT_NE(dos.find(cp866("*T 003 ПИСЬМО\n")), std::string::npos);
    EXPECT_EQ(dos.find("ПИСЬМО"), std::string::npos);
    // As an Apple II shows the same bytes: lower case.
    const auto apple = imgcat({"--apple", dir.path("v.dsk")});
    EXPECT_EQ(apple.code, 0);
    EXPECT_NE(apple.console.find("*T 003 pisxmo\n"), std::string::npos)
        << pc::cp866ToUtf8(apple.console);
}

TEST(ImgCat, EveryImageTypeTheSuiteKnows) {
    test::Scratch dir;
    const auto dos = letters().image();
    std::vector<std::string> warnings;
    const formats::Diskette disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(dos));
    dir.write("v.dsk", dos);
    dir.write("v.do", dos);
    dir.write("v.po", test::prodosOrderOf(dos));
    dir.write("old.po", dos);
    dir.write("v.woz", formats::encodeImage(disk, formats::ImageFormat::Woz, warnings));
    dir.write("v.nib", formats::encodeImage(disk, formats::ImageFormat::Nib, warnings));
    const std::string listing = imgcat({dir.path("v.dsk")}).console;
    const auto withoutHead = [](const std::string& console) {
        return console.substr(console.find("\n\n") + 2);
    };
    for (const char* name : {"v.do", "v.po", "v.woz", "v.nib"}) {
        const auto r = imgcat({dir.path(name)});
        EXPECT_EQ(r.code, 0) << name;
        EXPECT_EQ(r.console, head(dir.path(name), "DOS 3.3, том 254") + withoutHead(listing))
            << name;
    }
    // Earlier versions of the suite wrote DOS order into a .po.
    const auto old = imgcat({dir.path("old.po")});
    EXPECT_EQ(old.code, 0);
    EXPECT_EQ(old.console,
              cp866("Образ \"" + dir.path("old.po") +
                    "\" хранит секторы в порядке DOS, а не ProDOS, как говорит\n"
                    "его имя: так показывает его каталог. Образ читается в порядке DOS.\n") +
                  head(dir.path("old.po"), "DOS 3.3, том 254") + withoutHead(listing));
    // A capture image, by its best capture of each track: trackraw took
    // tracks 17 to 21 only, which hold the catalog and every file.
    const launch::ProgramInfo trackraw{"trackraw", "", ""};
    const auto captured =
        test::runProgram(trackraw, launch::bodyOf<trackraw::TrackRaw>(),
                         {"--bridge=sim:" + dir.path("v.dsk"), dir.path("v.raw"), "17", "21"});
    ASSERT_EQ(captured.code, 0) << captured.diagnostics;
    const auto raw = imgcat({dir.path("v.raw")});
    EXPECT_EQ(raw.code, 0);
    std::string rawListing = withoutHead(listing);
    rawListing.replace(rawListing.find(cp866("из них не прочитано: 0.")),
                       cp866("из них не прочитано: 0.").size(), cp866("из них не прочитано: 480."));
    EXPECT_EQ(raw.console, head(dir.path("v.raw"), "DOS 3.3, том 254") + rawListing)
        << pc::cp866ToUtf8(raw.console);
    // A 13-sector diskette's DOS 3.2 volume, in a .d13.
    test::DosVolume old13(7, 13);
    old13.addFile(test::agatName(U"ПРОБА"), 0x04, {{18, 12}}, {{18, 11}});
    dir.write("v.d13", old13.image());
    const auto d13 = imgcat({dir.path("v.d13")});
    EXPECT_EQ(d13.code, 0);
    EXPECT_EQ(d13.console, head(dir.path("v.d13"), "DOS 3.2, том 7") +
                               cp866(" B 002 ПРОБА\n"
                                     "\n"
                                     "Файлов целых: 1, повреждённых: 0, потерянных: 0.\n"
                                     "Секторов вне файлов: 453, из них не прочитано: 0.\n"));
    // A file longer than a sector image is another kind of file.
    std::vector<uint8_t> longer = dos;
    longer.resize(dos.size() + 256);
    dir.write("long.dsk", longer);
    EXPECT_EQ(imgcat({dir.path("long.dsk")}).code, pc::dos::kDiskReadError);
    // A read that ended early: the tracks it did not reach are not known.
    dir.write("short.dsk", std::vector<uint8_t>(dos.begin(), dos.begin() + 20 * 4096));
    const auto cut = imgcat({dir.path("short.dsk")});
    EXPECT_EQ(cut.code, imgcat::kExitDamaged);
    EXPECT_TRUE(
        cut.console.starts_with(cp866("Образ короче 35 треков: треки 20-34 не известны.\n")))
        << pc::cp866ToUtf8(cut.console);
    EXPECT_NE(cut.console.find(
                  cp866(" B 016 BIG\n       потерян: не прочитан его список секторов 20/15\n")),
              std::string::npos);
}

TEST(ImgCat, CommandLineAndFileErrors) {
    test::Scratch dir;
    const auto none = imgcat({});
    EXPECT_EQ(none.code, imgcat::kExitNoFileName);
    EXPECT_EQ(none.console, cp866("Укажите имя файла образа !\n"));
    const auto missing = imgcat({dir.path("missing.dsk")});
    EXPECT_EQ(missing.code, pc::dos::kFileNotFound);
    EXPECT_NE(missing.console.find(cp866("Ошибка файла")), std::string::npos);
    dir.write("bad.woz", {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A, 1, 2, 3});
    EXPECT_EQ(imgcat({dir.path("bad.woz")}).code, pc::dos::kDiskReadError);
    std::vector<uint8_t> noise(143360);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 31 ^ i >> 7);
    dir.write("noise.dsk", noise);
    const auto unknown = imgcat({dir.path("noise.dsk")});
    EXPECT_EQ(unknown.code, imgcat::kExitNoFileSystem);
    EXPECT_EQ(
        unknown.console,
        cp866("Каталог образа \"" + dir.path("noise.dsk") +
              "\": файловая система не распознана.\n\nСекторов: 560, из них не прочитано: 0.\n"));
    // It has no bridge to take.
    for (const char* option : {"--bridge=sim", "--sim-seed=3", "--apples"})
        EXPECT_EQ(imgcat({option, dir.path("noise.dsk")}).code, launch::kExitBadOptions) << option;
    const std::string help = launch::helpText("imgcat", kImgCat.usage, "", kImgCat.options);
    EXPECT_EQ(help.find("--bridge"), std::string::npos);
    EXPECT_NE(help.find("--report=FILE.json"), std::string::npos);
}

// Hand-made bad catalogs: each ends the run with its verdict, in bounded
// time, and in the sanitizer build without a fault.
TEST(ImgCat, NoHandMadeBadCatalogHangsOrCrashesIt) {
    using Mutation = void (*)(std::vector<uint8_t>&);
    auto at = [](std::vector<uint8_t>& image, int t, int s) { return &image[(t * 16 + s) * 256]; };
    (void)at;
    const struct {
        const char* what;
        Mutation mutate;
        int code;
    } cases[] = {
        {"a catalog that loops", [](std::vector<uint8_t>& i) { i[(17 * 16 + 14) * 256 + 2] = 15; },
         imgcat::kExitDamaged},
        {"a catalog pointer past the disk",
         [](std::vector<uint8_t>& i) { i[(17 * 16 + 15) * 256 + 1] = 200; }, imgcat::kExitDamaged},
        {"a T/S list pointing at the VTOC",
         [](std::vector<uint8_t>& i) {
             i[(20 * 16 + 15) * 256 + 0x0C] = 17;
             i[(20 * 16 + 15) * 256 + 0x0D] = 0;
         },
         imgcat::kExitDamaged},
        {"a T/S list that is its own next",
         [](std::vector<uint8_t>& i) {
             i[(20 * 16 + 15) * 256 + 1] = 20;
             i[(20 * 16 + 15) * 256 + 2] = 15;
         },
         imgcat::kExitDamaged},
        {"a T/S list of nothing but pointers past the disk",
         [](std::vector<uint8_t>& i) {
             std::fill_n(i.begin() + (20 * 16 + 15) * 256 + 0x0C, 244, 0xFF);
         },
         imgcat::kExitDamaged},
        {"a VTOC of 0xBD",
         [](std::vector<uint8_t>& i) {
             fill(i, {17, 0});
         },
         imgcat::kExitDamaged},
        {"a VTOC and a catalog of 0xBD",
         [](std::vector<uint8_t>& i) {
             fill(i, {17, 0});
             fill(i, {17, 15});
         },
         imgcat::kExitNoFileSystem},
        {"every byte 0xFF", [](std::vector<uint8_t>& i) { std::fill(i.begin(), i.end(), 0xFF); },
         imgcat::kExitNoFileSystem},
        {"an entry whose count is longer than the disk",
         [](std::vector<uint8_t>& i) { i[(17 * 16 + 15) * 256 + 0x0B + 0x22] = 0xFF; },
         imgcat::kExitDamaged},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        test::Scratch dir;
        auto image = letters().image();
        k.mutate(image);
        dir.write("bad.dsk", image);
        const auto r = imgcat({dir.path("bad.dsk")});
        EXPECT_EQ(r.code, k.code) << pc::cp866ToUtf8(r.console);
        EXPECT_NE(r.console.find(cp866(", из них не прочитано: ")), std::string::npos);
    }
}

}  // namespace
