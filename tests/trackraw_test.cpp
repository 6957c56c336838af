// trackraw as a user runs it, on the simulated bridge: console bytes, exit
// code, and the capture image file read back byte by byte and with a 6-and-2
// reader of the tests' own.
#include "src/trackraw/TrackRaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <span>

#include "formats/CaptureImage.h"
#include "lib/rwts/LinkResets.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "src/trackraw/TrackNumber.h"
#include "tests/ProgramRun.h"
#include "tests/ReaderConsole.h"

namespace {

using test::cp866;
using test::lines;

const launch::ProgramInfo kInfo{"trackraw", "IMAGE [FIRST [LAST]]", ""};

test::RunResult trackraw(const std::vector<std::string>& args, pc::FileSystem* files = nullptr) {
    return test::runProgram(
        kInfo, [](pc::Pc& pc, const std::vector<std::string>& a) { trackraw::TrackRaw(pc).run(a); },
        args, files);
}

// --- The tests' own reading of a capture: 6-and-2, DOS 3.3 order. ---

constexpr uint8_t kDiskBytes[64] = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// The DOS 3.3 logical sector each physical sector carries.
constexpr int kLogical[16] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};

struct ReadSector {
    int track;
    int logical;
    std::array<uint8_t, 256> data;
};

// Every sector of a capture whose address field and data field are intact.
std::vector<ReadSector> readSectors(std::span<const uint8_t> b) {
    int value[256];
    std::fill(std::begin(value), std::end(value), -1);
    for (int i = 0; i < 64; ++i) value[kDiskBytes[i]] = i;
    std::vector<ReadSector> out;
    for (size_t i = 0; i + 11 <= b.size(); ++i) {
        if (b[i] != 0xD5 || b[i + 1] != 0xAA || b[i + 2] != 0x96) continue;
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = ((b[i + 3 + 2 * k] << 1) | 1) & b[i + 4 + 2 * k];
        if ((v[0] ^ v[1] ^ v[2]) != v[3] || v[2] > 15) continue;
        size_t d = i + 11;
        while (d + 3 <= b.size() && d < i + 11 + 50 &&
               !(b[d] == 0xD5 && b[d + 1] == 0xAA && b[d + 2] == 0xAD))
            ++d;
        d += 3;
        if (d + 343 > b.size()) continue;
        int x[343];
        int previous = 0;
        bool ok = true;
        for (int k = 0; k < 343 && ok; ++k) {
            const int t = value[b[d + k]];
            ok = t >= 0;
            x[k] = k < 342 ? t ^ previous : t;
            previous = x[k];
        }
        if (!ok || x[342] != x[341]) continue;
        ReadSector s{v[1], kLogical[v[2]], {}};
        for (int j = 0; j < 256; ++j) {
            const int aux = x[j % 86] >> (2 * (j / 86));
            s.data[j] =
                static_cast<uint8_t>((x[86 + j] << 2) | ((aux & 1) << 1) | ((aux >> 1) & 1));
        }
        out.push_back(s);
    }
    return out;
}

// The sectors of `track` a capture holds intact: those equal to the
// image's, and how many others passed the check all the same.
struct Matches {
    std::set<int> equal;
    int differing = 0;
};
// A sector is equal when it holds what `image` holds, or what `other` (an
// image of the diskette's sectors that read two ways, read the other way)
// holds.
Matches sectorsMatching(std::span<const uint8_t> block, const std::vector<uint8_t>& image,
                        int track, const std::vector<uint8_t>* other = nullptr) {
    Matches m;
    for (const auto& s : readSectors(block)) {
        const size_t at = static_cast<size_t>(track * 4096 + s.logical * 256);
        auto holds = [&](const std::vector<uint8_t>& i) {
            return std::equal(s.data.begin(), s.data.end(), &i[at]);
        };
        if (s.track == track && (holds(image) || (other && holds(*other))))
            m.equal.insert(s.logical);
        else
            ++m.differing;
    }
    return m;
}

// --- What the console shows. ---

// Everything before the first track line.
std::string head(int from, int to, const std::string& fn, bool hints) {
    std::string s = test::probeOutput();
    if (hints)
        s += cp866(
            "Вторым аргументом можно указать номер требуемого трека.\n"
            "Вторым и третьим аргументом можно указать диапазон треков.\n");
    s += cp866("Работаем от трека ") + std::to_string(from) + cp866(" до ") + std::to_string(to) +
         ".\n\n";
    s += cp866(
             "Программа получает от моста \"сырые\" данные диска, проводя лишь\n"
             "общий анализ их структуры. Полученные данные будут сохранены в файле\n\"") +
         cp866(fn) + cp866("\" в формате расширенного nibble-образа.\n");
    s += cp866(
        "\n"
        "Легенда результата чтения секторов (0..15):\n"
        "+ - успешное чтение,\n"
        "_ - такой сектор вообще не найден,\n"
        "- - не найдено поле данных,\n"
        "C - ошибка контрольной суммы в поле данных,\n"
        "T - указанный трек в поле адреса не соответствует ожиданиям.\n"
        "\n");
    return s;
}

// The beginning of a track line, up to the table label.
std::string lineStart(int tr, const char* nm, int tries1, int tries2, int table) {
    char s[64];
    std::snprintf(s, sizeof s, "Track #%3d%s [%2d/%d] %s", tr, nm, tries1, tries2,
                  table == 0 ? "(AG) " : "(AP) ");
    return s;
}

// The rest: the 16 sector characters, the size, the fill report and, when
// every sector is '+', the track and " Ok".
std::string lineEnd(int tr, const std::string& chars, int sz, size_t used) {
    std::string s;
    for (char c : chars) s += std::string(" ") + c;
    char tail[64];
    std::snprintf(tail, sizeof tail, "%6d  F: %2ld%%", sz, formats::fillPercent(used));
    s += tail;
    if (chars == std::string(16, '+')) {
        std::snprintf(tail, sizeof tail, "%4d Ok", tr);
        s += tail;
    }
    return s + "\n";
}

const std::string kAllRead(16, '+');
const std::string kNoneFound(16, '_');

std::string finalReport(const std::string& tracks) {
    return cp866("Непрочитавшиеся все таки треки:\n") + tracks + "\n" +
           cp866(
               "Программу можно запустить еще раз, указав то же имя файла-образа\n"
               "- если повезет - он будет дополнен правильными данными.\n");
}

const std::string kLinkReset = cp866("\nСброс линка... done\n");
const std::string kWrongReply = cp866("Неверный ответ на команду настройки секвенсора\n");
const std::string kTimeOut =
    cp866("В ожидании данных прошло слишком много времени. Может быть мост завис ?\n");

std::vector<std::string> trackLines(const std::string& console) {
    std::vector<std::string> out;
    for (auto& l : lines(console))
        if (l.rfind("Track #", 0) == 0) out.push_back(l);
    return out;
}

// --- The file. ---

formats::CaptureFile contentsOf(const std::vector<uint8_t>& file) {
    formats::CaptureFile c;
    EXPECT_EQ(formats::readCaptureFile(file, c), formats::CaptureFileStatus::Ok);
    return c;
}

// Every used descriptor describes a block of the file, with no gap before it.
bool soundTable(const formats::CaptureFile& c) {
    return c.check.skipped.empty() && c.check.afterFree.empty();
}

// A file whose blocks follow one another from the end of the table to the
// end of the file, each listed in turn: what every stored pass leaves.
void expectWholeAndListed(const std::vector<uint8_t>& file, size_t blocks) {
    const auto c = contentsOf(file);
    EXPECT_TRUE(soundTable(c));
    ASSERT_EQ(c.blocks.size(), blocks);
    uint64_t at = formats::kCaptureBlocksOffset;
    for (const auto& b : c.blocks) {
        EXPECT_EQ(static_cast<uint64_t>(b.desc.Offs), at) << b.number;
        EXPECT_GE(b.desc.Size, 1);
        EXPECT_LE(b.desc.Size, 10000);
        at += b.desc.Size;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(c.table.firstFree(), blocks + 1);
}

std::vector<uint8_t> emptyImageFile() {
    std::vector<uint8_t> f(formats::kCaptureBlocksOffset, 0);
    const auto sig = formats::captureSignature();
    std::copy(sig.begin(), sig.end(), f.begin());
    return f;
}

std::string readText(const test::Scratch& dir, const std::string& name) {
    const auto bytes = dir.read(name);
    return {bytes.begin(), bytes.end()};
}

std::string onSim(const test::Scratch& dir, const std::string& disk = "") {
    return disk.empty() ? "--bridge=sim" : "--bridge=sim:" + dir.path(disk);
}
std::string plan(const test::Scratch& dir, const std::string& text) {
    dir.writeText("plan", text);
    return "--sim-faults=" + dir.path("plan");
}

TEST(TrackRaw, CleanDisketteFourSweepsAndASecondRunAppends) {
    test::Scratch dir;
    const auto image = test::patternImage(11);
    dir.write("src.dsk", image);
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({onSim(dir, "src.dsk"), fn});
    ASSERT_EQ(r.code, 0) << r.console;

    const auto file = dir.read("disk.raw");
    expectWholeAndListed(file, 140);
    const auto c = contentsOf(file);
    ASSERT_EQ(c.blocks.size(), 140u);
    // Every track reads whole on its first pass: four blocks a track, one a
    // sweep, with the Apple33 table the run starts with and no offset.
    std::string expected = head(0, 34, fn, true);
    for (size_t n = 0; n < c.blocks.size(); ++n) {
        const int sweep = static_cast<int>(n / 35) + 1;
        const int tr = static_cast<int>(n % 35);
        const auto& b = c.blocks[n];
        EXPECT_EQ(b.desc.Track, 2 * tr);
        EXPECT_EQ(b.desc.Attr, 0x03);
        EXPECT_EQ(formats::blockEnd(b.bytes), formats::BlockEnd::Normal);
        const Matches m = sectorsMatching(b.bytes, image, tr);
        EXPECT_EQ(m.equal.size(), 16u) << "block " << n + 1;
        EXPECT_EQ(m.differing, 0) << "block " << n + 1;
        expected += lineStart(tr, "  ", 1, sweep, 3) + lineEnd(tr, kAllRead, b.desc.Size, n);
    }
    EXPECT_EQ(r.console, expected);
    for (const auto& l : trackLines(r.console)) EXPECT_EQ(l.size(), 78u) << l;

    // The same file again, for three tracks: the new blocks follow the old,
    // which stay as they were, and the fill report counts them all.
    const auto again = trackraw({onSim(dir, "src.dsk"), fn, "3", "5"});
    ASSERT_EQ(again.code, 0) << again.console;
    const auto longer = dir.read("disk.raw");
    expectWholeAndListed(longer, 152);
    EXPECT_TRUE(std::equal(file.begin() + formats::kCaptureBlocksOffset, file.end(),
                           longer.begin() + formats::kCaptureBlocksOffset));
    const auto c2 = contentsOf(longer);
    ASSERT_EQ(c2.blocks.size(), 152u);
    EXPECT_EQ(c2.blocks[140].desc.Offs, static_cast<int32_t>(file.size()));
    EXPECT_EQ(c2.blocks[140].desc.Track, 6);
    const auto l2 = trackLines(again.console);
    ASSERT_EQ(l2.size(), 12u);
    EXPECT_EQ(l2[0] + "\n",
              lineStart(3, "  ", 1, 1, 3) + lineEnd(3, kAllRead, c2.blocks[140].desc.Size, 140));
    EXPECT_EQ(again.console.substr(0, head(3, 5, fn, false).size()), head(3, 5, fn, false));
}

TEST(TrackRaw, SampleDisketteEveryBlockHoldsItsTracksSectors) {
    test::Scratch dir;
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({"--bridge=sim", fn});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    expectWholeAndListed(file, trackLines(r.console).size());
    const auto c = contentsOf(file);
    const auto sample = sim::sampleImage();
    // The sample's sector that varies (track 12, sector 5) read the other way.
    auto varied = sample;
    varied[12 * 4096 + 5 * 256 + sim::kVariedByte] ^= sim::kVariedBits;
    // What all the passes of each track hold intact, together.
    std::array<std::set<int>, 35> read;
    std::array<int, 35> blocksOf{};
    const auto shown = trackLines(r.console);
    ASSERT_EQ(shown.size(), c.blocks.size()) << "no pass ended in a link fault";
    for (size_t n = 0; n < c.blocks.size(); ++n) {
        const auto& b = c.blocks[n];
        const int tr = b.desc.Track / 2;
        ++blocksOf[tr];
        const Matches m = sectorsMatching(b.bytes, sample, tr, &varied);
        read[tr].insert(m.equal.begin(), m.equal.end());
        // Off the centre of its recording (track 26) the head hears noise,
        // and now and then a field it garbles still passes the 6-and-2
        // check, whose six bits are all it has. Everywhere else a field
        // that passes is the diskette's.
        if (tr != 26) {
            EXPECT_EQ(m.differing, 0) << "block " << n + 1;
        }
        // The line of the pass names the track and the block's size.
        char size[16];
        std::snprintf(size, sizeof size, "%6d  F:", b.desc.Size);
        EXPECT_EQ(shown[n].substr(0, 10), lineStart(tr, "  ", 1, 1, 3).substr(0, 10));
        EXPECT_NE(shown[n].find(size), std::string::npos) << shown[n];
    }
    for (int tr = 0; tr < 35; ++tr) {
        EXPECT_GE(blocksOf[tr], 4) << tr;
        // The damaged sector never reads; every other sector does.
        EXPECT_EQ(read[tr].size(), tr == 17 ? 15u : 16u) << tr;
    }
    EXPECT_EQ(read[17].count(10), 0u);
    EXPECT_EQ(blocksOf[17], 4 * 81) << "a track that never reads whole";
    EXPECT_EQ(r.console.substr(r.console.size() - finalReport("17 ").size()), finalReport("17 "));
}

TEST(TrackRaw, TrackArguments) {
    struct Case {
        std::vector<std::string> args;
        int from, to;
    };
    const Case cases[] = {
        {{"7"}, 7, 7},      {{"$7"}, 7, 7},           {{"  +7"}, 7, 7},
        {{"7", "7"}, 7, 7}, {{"$21", "$22"}, 33, 34}, {{"0", "1"}, 0, 1},
        {{"8", "7"}, 8, 7},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("src.dsk", test::patternImage(2));
        const std::string fn = dir.path("disk.raw");
        std::vector<std::string> args = {onSim(dir, "src.dsk"), "--sim-trace=" + dir.path("trace"),
                                         fn};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = trackraw(args);
        ASSERT_EQ(r.code, 0) << c.args[0] << "\n" << r.console;
        const auto file = dir.read("disk.raw");
        const auto contents = contentsOf(file);
        const auto& blocks = contents.blocks;
        const int tracks = std::max(0, c.to - c.from + 1);
        ASSERT_EQ(blocks.size(), static_cast<size_t>(4 * tracks)) << c.args[0];
        for (const auto& b : blocks) {
            EXPECT_GE(b.desc.Track, 2 * c.from);
            EXPECT_LE(b.desc.Track, 2 * c.to);
        }
        EXPECT_EQ(r.console.substr(0, head(c.from, c.to, fn, false).size()),
                  head(c.from, c.to, fn, false));
        if (tracks == 0) {
            // Nothing read: no track line, no report; the table is written
            // back unchanged and the drive stopped.
            EXPECT_EQ(r.console, head(c.from, c.to, fn, false));
            EXPECT_EQ(dir.read("disk.raw"), emptyImageFile());
            const std::string trace = readText(dir, "trace");
            EXPECT_NE(trace.find("(fdStop)"), std::string::npos);
        }
    }
}

TEST(TrackRaw, ArgumentsThatAreNotTrackNumbersEndTheRunBeforeTheDriveStarts) {
    const std::string notNumber2 = cp866("Второй аргумент должен быть числом.\n");
    const std::string notNumber3 = cp866("Третий аргумент должен быть числом.\n");
    const std::string range2 = cp866("Второй аргумент должен быть номером трека от 0 до 34.\n");
    const std::string range3 = cp866("Третий аргумент должен быть номером трека от 0 до 34.\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"x"}, 23, notNumber2},
        {{""}, 23, notNumber2},
        {{"7 "}, 23, notNumber2},
        {{"0x7"}, 23, notNumber2},
        {{"$"}, 23, notNumber2},
        {{"-"}, 23, notNumber2},
        {{"x", "y"}, 23, notNumber2},
        {{"7", "y"}, 233, notNumber3},
        {{"35"}, 23, range2},
        {{"-1"}, 23, range2},
        {{"99999999999999999999"}, 23, range2},
        // Both arguments are converted before either is checked as a track.
        {{"35", "y"}, 233, notNumber3},
        {{"-1", "x"}, 233, notNumber3},
        {{"35", "$23"}, 23, range2},
        {{"\t7"}, 23, notNumber2},
        {{"7", "\t8"}, 233, notNumber3},
        {{"7", "$23"}, 233, range3},
        {{"7", "-0", "ignored"}, 0, ""},  // more arguments are ignored; -0 is track 0
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        const std::string fn = dir.path("disk.raw");
        std::vector<std::string> args = {"--bridge=sim", plan(dir, "key esc at 0\n"),
                                         "--sim-trace=" + dir.path("trace"), fn};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = trackraw(args);
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.console;
        if (c.code == 0) continue;
        EXPECT_EQ(r.console, test::probeOutput() + c.message) << what;
        // The file was created by then; the drive never started.
        EXPECT_EQ(dir.read("disk.raw"), emptyImageFile()) << what;
        const std::string trace = readText(dir, "trace");
        EXPECT_EQ(trace.find("(fdStart)"), std::string::npos) << what;
    }
}

TEST(TrackRaw, NumberConversion) {
    struct Case {
        const char* text;
        bool number;
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},      {"34", true, 34},  {"  12", true, 12}, {"+5", true, 5},
        {"-5", true, -5},    {"$1F", true, 31}, {"$1f", true, 31},  {"-$10", true, -16},
        {"007", true, 7},    {"", false, 0},    {"  ", false, 0},   {"+", false, 0},
        {"$", false, 0},     {"1F", false, 0},  {"$G", false, 0},   {"5 ", false, 0},
        {"$-1", false, 0},   {"+-1", false, 0}, {"1.0", false, 0},  {"\t12", false, 0},
        {" \t12", false, 0},
    };
    for (const auto& c : cases) {
        int64_t value = 1234;
        EXPECT_EQ(trackraw::convertNumber(c.text, value), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int64_t huge = 0;
    EXPECT_TRUE(trackraw::convertNumber("123456789012345678901234567890", huge));
    EXPECT_GT(huge, 34);
    EXPECT_TRUE(trackraw::convertNumber("-$FFFFFFFFFFFFFFFFFFFF", huge));
    EXPECT_LT(huge, 0);
}

TEST(TrackRaw, FilesThatAreNotCaptureImagesAreLeftAsTheyAre) {
    std::vector<uint8_t> text(60000, 'x');
    std::vector<uint8_t> length16 = emptyImageFile();
    length16[0] = 16;
    std::vector<uint8_t> lowerCase = emptyImageFile();
    lowerCase[1] = 'q';
    std::vector<uint8_t> tooShort = emptyImageFile();
    tooShort.resize(1000);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int code;
    };
    const Case cases[] = {
        {"a text file", text, 142},
        {"length byte 16", length16, 142},
        {"lower case", lowerCase, 142},
        {"shorter than the signature", std::vector<uint8_t>(31, 17), 100},
        {"empty", {}, 100},
        {"signature, but no whole table", tooShort, 100},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("disk.raw", c.file);
        const std::string fn = dir.path("disk.raw");
        const auto r = trackraw({"--bridge=sim", fn, "0"});
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(dir.read("disk.raw"), c.file) << c.what;
        if (c.code == 142) {
            EXPECT_EQ(r.console, test::probeOutput() +
                                     cp866("Файл \"" + fn +
                                           "\" ни разу не похож на ожидаемый QOR-образ контроллера "
                                           "140 кб.\n"))
                << c.what;
        } else {
            EXPECT_NE(r.console.find(cp866("Ошибка файла \"" + fn + "\": код 100")),
                      std::string::npos)
                << c.what << "\n"
                << r.console;
        }
    }
}

TEST(TrackRaw, TheSignatureFieldIsCheckedOnlyAsFarAsItsText) {
    test::Scratch dir;
    auto file = emptyImageFile();
    for (size_t i = 18; i < 32; ++i) file[i] = static_cast<uint8_t>(0xF0 + i);
    file.push_back(0x55);  // bytes no descriptor lists
    dir.write("disk.raw", file);
    const auto r = trackraw({"--bridge=sim", dir.path("disk.raw"), "2"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto after = dir.read("disk.raw");
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 32, after.begin()));
    const auto c = contentsOf(after);
    ASSERT_EQ(c.blocks.size(), 4u);
    EXPECT_EQ(c.blocks[0].desc.Offs, static_cast<int32_t>(file.size())) << "after the end";
}

// Files that fail on cue: only the creation of a new file, or what the
// FaultyFileSystem does.
class CreateFails : public pc::FileSystem {
public:
    explicit CreateFails(pc::FileSystem& inner) : inner_(inner) {}
    std::unique_ptr<pc::File> open(std::string_view name, pc::OpenMode mode,
                                   pc::FileStatus& status) override {
        if (mode == pc::OpenMode::Create || mode == pc::OpenMode::CreateNew) {
            status = {pc::dos::kAccessDenied, "Permission denied"};
            return nullptr;
        }
        return inner_.open(name, mode, status);
    }
    bool remove(std::string_view name, pc::FileStatus& status) override {
        return inner_.remove(name, status);
    }

private:
    pc::FileSystem& inner_;
};

TEST(TrackRaw, FileErrorsEndTheRunWithTheirNumber) {
    struct Case {
        const char* what;
        bool existing;  // an empty capture image is there before the run
        void (*setup)(pc::FaultyFileSystem&);
        int code;
        bool fileLeft = true;  // a file is there after the run
    };
    const Case cases[] = {
        // A file that is there but cannot be opened is not open: 103.
        {"cannot open", true,
         [](pc::FaultyFileSystem& f) {
             f.failOpen({5, "Permission denied"});
         },
         103},
        {"folder missing", false,
         [](pc::FaultyFileSystem& f) {
             f.failOpen({3, "No such file or directory"});
         },
         103, false},
        {"disk full in a block", false,
         [](pc::FaultyFileSystem& f) { f.diskFullAfter(formats::kCaptureBlocksOffset + 20000); },
         101},
        // A file the run created but could not give its signature and table
        // is removed; one that got them stays.
        {"disk full at once", false, [](pc::FaultyFileSystem& f) { f.diskFullAfter(100); }, 101,
         false},
        {"disk full in the new table", false,
         [](pc::FaultyFileSystem& f) { f.diskFullAfter(formats::kCaptureBlocksOffset - 1); }, 101,
         false},
        {"write error", true,
         [](pc::FaultyFileSystem& f) {
             f.failWritesAfter(15000, {31, "Input/output error"});
         },
         101},
        {"short read of the table", true, [](pc::FaultyFileSystem& f) { f.shortReadAt(2); }, 100},
        {"cannot close", false,
         [](pc::FaultyFileSystem& f) {
             f.failClose({5, "Permission denied"});
         },
         5},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        if (c.existing) dir.write("disk.raw", emptyImageFile());
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem files(posix);
        c.setup(files);
        const std::string fn = dir.path("disk.raw");
        const auto r = trackraw({"--bridge=sim", fn, "1"}, &files);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.console;
        EXPECT_NE(
            r.console.find(cp866("Ошибка файла \"" + fn + "\": код " + std::to_string(c.code))),
            std::string::npos)
            << c.what << "\n"
            << r.console;
        EXPECT_EQ(dir.exists("disk.raw"), c.fileLeft) << c.what;
        if (c.code == 101 && c.existing == false && dir.exists("disk.raw")) {
            // Every block written whole before the failure is listed.
            const auto file = dir.read("disk.raw");
            if (file.size() >= formats::kCaptureBlocksOffset) {
                const auto contents = contentsOf(file);
                uint64_t end = formats::kCaptureBlocksOffset;
                for (const auto& b : contents.blocks) end = b.desc.Offs + b.desc.Size;
                EXPECT_LE(end, file.size()) << c.what;
                EXPECT_GT(file.size(), end) << c.what << ": the block cut short is not listed";
            }
        }
    }

    test::Scratch dir;
    pc::PosixFileSystem posix;
    CreateFails files(posix);
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({"--bridge=sim", fn, "1"}, &files);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.console, test::probeOutput() +
                             cp866("Ошибка файла \"" + fn + "\": код 5 (Permission denied)\n"));
}

TEST(TrackRaw, AFileCutShortIsContinuedAfterTheBlocksItStillLists) {
    // A file of 12 blocks loses its last 5 to a lost write: their
    // descriptors stay, their bytes are gone.
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(12));
    const std::string fn = dir.path("disk.raw");
    ASSERT_EQ(trackraw({onSim(dir, "src.dsk"), fn, "5", "7"}).code, 0);
    auto whole = dir.read("disk.raw");
    const auto before = contentsOf(whole);
    ASSERT_EQ(before.blocks.size(), 12u);
    const auto& lastKept = before.blocks[6].desc;
    const uint64_t listedEnd =
        static_cast<uint64_t>(before.blocks[11].desc.Offs) + before.blocks[11].desc.Size;
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + lastKept.Offs + lastKept.Size);
    dir.write("disk.raw", cut);
    formats::CaptureFile cutContents;
    ASSERT_EQ(formats::readCaptureFile(cut, cutContents), formats::CaptureFileStatus::Ok);
    ASSERT_EQ(cutContents.check.skipped.size(), 5u);
    for (const auto& skipped : cutContents.check.skipped)
        EXPECT_EQ(skipped.fault, formats::DescriptorFault::PastEnd);

    // A new run says so, writes nothing where those blocks lay, and lists
    // every capture it makes.
    const auto r = trackraw({onSim(dir, "src.dsk"), fn, "20"});
    ASSERT_EQ(r.code, 0) << r.console;
    const std::string notice = cp866(
        "В оглавлении файла есть блоки, которых в нем уже нет (5 шт.): файл, видимо, обрезан.\n"
        "Они остаются в оглавлении, новые блоки будут записаны после них.\n");
    const std::string expectedHead =
        test::probeOutput() + notice + head(20, 20, fn, false).substr(test::probeOutput().size());
    EXPECT_EQ(r.console.substr(0, expectedHead.size()), expectedHead);
    const auto after = dir.read("disk.raw");
    const auto c = contentsOf(after);
    // The 7 blocks kept and the 4 new ones are read; the 5 lost ones are
    // still listed, over bytes no new block took, which the gap left as
    // zeros: they are named as such, and nothing else is skipped.
    ASSERT_EQ(c.check.skipped.size(), 5u);
    for (size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(c.check.skipped[n].number, 8 + n);
        EXPECT_EQ(c.check.skipped[n].fault, formats::DescriptorFault::Zeros);
    }
    ASSERT_EQ(c.blocks.size(), 11u);
    for (size_t n = 0; n < 12; ++n) EXPECT_EQ(c.table.desc(n + 1), before.table.desc(n + 1)) << n;
    EXPECT_TRUE(std::equal(cut.begin() + formats::kCaptureBlocksOffset, cut.end(),
                           after.begin() + formats::kCaptureBlocksOffset));
    uint64_t at = listedEnd;
    for (size_t n = 13; n <= 16; ++n) {
        const auto& d = c.table.desc(n);
        EXPECT_EQ(d.Track, 40);
        EXPECT_EQ(static_cast<uint64_t>(d.Offs), at) << n;
        at += d.Size;
    }
    EXPECT_EQ(after.size(), at);
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(cut.size()),
                            after.begin() + static_cast<std::ptrdiff_t>(listedEnd),
                            [](uint8_t b) { return b == 0; }));
    const auto image = test::patternImage(12);
    for (size_t n = 7; n < 11; ++n)
        EXPECT_EQ(sectorsMatching(c.blocks[n].bytes, image, 20).equal.size(), 16u) << n;
}

TEST(TrackRaw, ASecondRunOnTheSameFileIsRefusedBeforeTheDriveStarts) {
    const std::string refused = "\": код 32 (the file is locked by another program)\n";
    for (const bool existing : {true, false}) {
        test::Scratch dir;
        const std::string fn = dir.path("disk.raw");
        pc::PosixFileSystem posix;
        // The first run: the file open and locked, as trackraw holds it.
        pc::FileStatus status;
        std::unique_ptr<pc::File> first;
        if (existing) {
            dir.write("disk.raw", emptyImageFile());
            first = posix.open(fn, pc::OpenMode::ReadWrite, status);
        } else {
            // Just created by the first run, which has not written its table
            // yet: the second finds the name taken and is refused all the
            // same.
            first = posix.open(fn, pc::OpenMode::CreateNew, status);
        }
        ASSERT_NE(first, nullptr) << status.reason;
        ASSERT_TRUE(first->lock(status)) << status.reason;
        const auto fileBefore = dir.read("disk.raw");
        const auto r = trackraw({"--bridge=sim", "--sim-trace=" + dir.path("trace"), fn, "3"});
        EXPECT_EQ(r.code, pc::dos::kSharingViolation) << r.console;
        EXPECT_EQ(r.console, test::probeOutput() + cp866("Ошибка файла \"" + fn + refused));
        EXPECT_EQ(dir.read("disk.raw"), fileBefore) << "the first run's file is left whole";
        EXPECT_EQ(readText(dir, "trace").find("(fdStart)"), std::string::npos);
        // Once the first run has ended, the file is free again.
        first.reset();
        if (!existing) dir.write("disk.raw", emptyImageFile());
        EXPECT_EQ(trackraw({"--bridge=sim", fn, "3"}).code, 0);
    }
}

TEST(TrackRaw, AFileTooLargeForTheOffsetsIsRefusedBeforeTheDriveStarts) {
    const std::string tooLarge =
        "\": код 101 (the file is too large for the offsets of its table)\n";
    constexpr uint64_t kPastOffsets = uint64_t{1} << 31;
    struct Case {
        const char* what;
        uint64_t size;         // the file's, grown with a hole
        int32_t listedOffset;  // a block the table lists there, or 0 for none
    };
    const Case cases[] = {
        {"a file of 2 GiB", kPastOffsets, 0},
        {"a block listed at the last offset", formats::kCaptureBlocksOffset, INT32_MAX - 100},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        const std::string fn = dir.path("disk.raw");
        auto file = emptyImageFile();
        if (c.listedOffset) {
            formats::tHeader table;
            table.desc(1) = {0, 3, 1000, c.listedOffset};
            const auto bytes = table.encode();
            std::copy(bytes.begin(), bytes.end(), file.begin() + formats::kCaptureTableOffset);
        }
        dir.write("disk.raw", file);
        std::filesystem::resize_file(fn, c.size);
        const auto r = trackraw({"--bridge=sim", "--sim-trace=" + dir.path("trace"), fn, "3"});
        EXPECT_EQ(r.code, 101) << c.what << "\n" << r.console;
        const std::string message = cp866("Ошибка файла \"" + fn + tooLarge);
        ASSERT_GE(r.console.size(), message.size()) << c.what;
        EXPECT_EQ(r.console.substr(r.console.size() - message.size()), message) << c.what;
        EXPECT_EQ(std::filesystem::file_size(fn), c.size) << c.what;
        EXPECT_EQ(readText(dir, "trace").find("(fdStart)"), std::string::npos) << c.what;
    }
}

TEST(TrackRaw, EachStoredBlockIsTwoPositionedWritesAndNoSeek) {
    test::Scratch dir;
    pc::PosixFileSystem posix;
    pc::FaultyFileSystem files(posix);
    const auto r = trackraw({"--bridge=sim", dir.path("disk.raw"), "3", "4"}, &files);
    ASSERT_EQ(r.code, 0) << r.console;
    expectWholeAndListed(dir.read("disk.raw"), 8);
    // The signature and the empty table in the one write that makes the
    // file, two positioned writes per block, the table once more at the end.
    EXPECT_EQ(files.writes(), 1 + 2 * 8 + 1);
    EXPECT_EQ(files.positionedWrites(), 2 * 8 + 1);
    EXPECT_EQ(files.seeks(), 0);
}

TEST(TrackRaw, ARefusedCommandPartWayLeavesEveryStoredBlockListed) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(5));
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({onSim(dir, "src.dsk"), plan(dir, "refuse 15 20\n"), fn});
    EXPECT_EQ(r.code, 3);
    const std::string tail =
        lineStart(19, "  ", 1, 1, 3) + cp866("Мост не пожелал принять команду [15] :((\n");
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    const auto file = dir.read("disk.raw");
    expectWholeAndListed(file, 19);
    // A later run goes on after them, and leaves them as they are.
    const auto again = trackraw({onSim(dir, "src.dsk"), fn, "30"});
    ASSERT_EQ(again.code, 0);
    const auto longer = dir.read("disk.raw");
    expectWholeAndListed(longer, 23);
    const size_t listed = formats::descriptorOffset(20);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + listed, longer.begin()));
    EXPECT_TRUE(std::equal(file.begin() + formats::kCaptureBlocksOffset, file.end(),
                           longer.begin() + formats::kCaptureBlocksOffset));
}

TEST(TrackRaw, ALinkFaultPassIsShownNotStoredAndRepeatedWithTheSameTry) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(8));
    const std::string fn = dir.path("disk.raw");
    // The first sequencer command gets a wrong reply, which sets the latch;
    // the capture that follows ends after its first byte.
    const auto r = trackraw({onSim(dir, "src.dsk"), plan(dir, "seq-reply 1 81\n"), fn, "5"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    ASSERT_EQ(c.blocks.size(), 4u);
    std::string expected = head(5, 5, fn, false) + kWrongReply + lineStart(5, "  ", 1, 1, 3) +
                           cp866("  Ошибка протокола\n") + lineEnd(5, kNoneFound, 1, 0) +
                           kLinkReset;
    for (size_t n = 0; n < 4; ++n)
        expected += lineStart(5, "  ", 1, static_cast<int>(n) + 1, 3) +
                    lineEnd(5, kAllRead, c.blocks[n].desc.Size, n);
    EXPECT_EQ(r.console, expected);

    // A bridge that falls silent in the middle of a capture: its sector
    // characters start on a line of their own, after the messages.
    test::Scratch dir2;
    dir2.write("src.dsk", test::patternImage(8));
    const size_t before = cp866(sim::kVersionText).size() + 1 + 1;  // version text, 127, reply
    const auto h = trackraw({onSim(dir2, "src.dsk"),
                             plan(dir2, "hang " + std::to_string(before + 3000) + "\n"),
                             dir2.path("disk.raw"), "5"});
    ASSERT_EQ(h.code, 0) << h.console;
    const std::string start = lineStart(5, "  ", 1, 1, 3);
    const std::string messages = start + kTimeOut + cp866("  Ошибка протокола\n");
    const size_t at = h.console.find(messages);
    ASSERT_NE(at, std::string::npos) << h.console;
    const size_t chars = at + messages.size();
    const size_t end = h.console.find('\n', chars) + 1;
    // The bytes that came, and the one that did not (the last repeated).
    const std::string size = "  3001  F:  0%\n";
    EXPECT_EQ(h.console.substr(end - size.size(), size.size()), size);
    EXPECT_EQ(end - chars, 32 + size.size()) << "16 sector characters, no Ok";
    EXPECT_EQ(h.console.substr(end, kLinkReset.size() + start.size()), kLinkReset + start);
    const auto silentFile = dir2.read("disk.raw");
    const auto silent = contentsOf(silentFile);
    const auto& blocks = silent.blocks;
    ASSERT_EQ(blocks.size(), 4u);
    for (const auto& b : blocks) EXPECT_NE(b.desc.Size, 3001);
}

// What a pass uses by its try number, as a table: the offset label of odd
// tries from 17 on, in steps of eight.
struct OffsetRange {
    int first, last;
    int index;  // nOffs
    const char* nm;
    int command;  // 4 up, 5 down
    int pulse;
};
constexpr OffsetRange kSchedule[] = {
    {17, 23, 1, "+1", 4, 3},  {25, 31, -1, "-1", 5, 3},  {33, 39, 2, "+2", 4, 6},
    {41, 47, -2, "-2", 5, 6}, {49, 55, 3, "+3", 4, 9},   {57, 63, -3, "-3", 5, 9},
    {65, 71, 4, "+4", 4, 25}, {73, 79, -4, "-4", 5, 25},
};
const OffsetRange* scheduled(int tries1) {
    if (tries1 % 2 == 0) return nullptr;
    for (const auto& r : kSchedule)
        if (tries1 >= r.first && tries1 <= r.last) return &r;
    return nullptr;
}

// The head moves, nudges and captures the trace shows while the head is
// sent to `halfTrack`.
std::vector<std::string> passCommands(const std::string& trace, int halfTrack) {
    std::vector<std::string> out;
    const std::string move = "command 6 (MoveHeadTo) " + std::to_string(halfTrack);
    bool on = false;
    for (const auto& l : lines(trace)) {
        const size_t at = l.find("command ");
        if (at == std::string::npos) continue;
        const std::string cmd = l.substr(at);
        if (cmd.rfind("command 6 ", 0) == 0) on = cmd == move;
        const bool pass = cmd.rfind("command 6 ", 0) == 0 || cmd.rfind("command 4 ", 0) == 0 ||
                          cmd.rfind("command 5 ", 0) == 0 || cmd.rfind("command 15 ", 0) == 0;
        if (on && pass) out.push_back(cmd);
    }
    return out;
}

TEST(TrackRaw, ATrackThatNeverReadsGets81PassesWithTheScheduledOffsets) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(6));
    const std::string fn = dir.path("disk.raw");
    const auto r =
        trackraw({onSim(dir, "src.dsk"), plan(dir, "blank 0\nblank 3\nkey esc on-track 4\n"),
                  "--sim-trace=" + dir.path("trace"), fn, "0", "4"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    // Tracks 0 and 3 81 passes each, 1 and 2 one each, then track 4's first
    // pass, after which Esc ends the run.
    ASSERT_EQ(c.blocks.size(), 81u + 1 + 1 + 81 + 1);
    const std::string trace = readText(dir, "trace");
    std::string expected = head(0, 4, fn, false);
    std::vector<std::string> expectedCommands;
    size_t n = 0;
    for (int tr = 0; tr <= 4; ++tr) {
        const bool blank = tr == 0 || tr == 3;
        for (int pass = 0; pass < (blank ? 81 : 1); ++pass) {
            // The first pass never counts: tries 1, 1, 2, ..., 80.
            const int tries1 = pass == 0 ? 1 : pass;
            const OffsetRange* off = scheduled(tries1);
            // Track 0 is never read below its centre.
            if (tr == 0 && off && off->command == 5) off = nullptr;
            // The table switches before each pass whose try is a multiple
            // of 4, starting from Apple33; a blank track has 20 such tries a
            // sweep, so each track starts where the run started.
            const int table = (tries1 / 4) % 2 == 0 ? 3 : 0;
            const auto& b = c.blocks[n];
            EXPECT_EQ(b.desc.Track, 2 * tr);
            EXPECT_EQ(b.desc.Attr, formats::blockAttr(static_cast<uint8_t>(table),
                                                      static_cast<int8_t>(off ? off->index : 0)))
                << tr << " " << tries1;
            expected += lineStart(tr, off ? off->nm : "  ", tries1, 1, table) +
                        lineEnd(tr, blank ? kNoneFound : kAllRead, b.desc.Size, n);
            ++n;
            // What the bridge was told for the pass: the move, a nudge where
            // scheduled, the capture.
            expectedCommands.push_back("command 6 (MoveHeadTo) " + std::to_string(2 * tr));
            if (off)
                expectedCommands.push_back(
                    std::string("command ") + std::to_string(off->command) +
                    (off->command == 4 ? " (MoveHeadInc) " : " (MoveHeadDec) ") +
                    std::to_string(off->pulse));
            expectedCommands.push_back("command 15 (GetRawTrack) 1");
        }
        EXPECT_EQ(passCommands(trace, 2 * tr), expectedCommands) << "track " << tr;
        expectedCommands.clear();
    }
    expected += finalReport("0 3 ");
    EXPECT_EQ(r.console, expected);
}

TEST(TrackRaw, WrongTrackFieldsAskForARecalibrationBeforeTheNextPass) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(6));
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({onSim(dir, "src.dsk"), plan(dir, "wrong-track 5 9\nkey esc at 15\n"),
                             "--sim-trace=" + dir.path("trace"), fn, "5"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    ASSERT_GE(c.blocks.size(), 2u);
    // Every data field is intact and names track 9, except that the last
    // sector met may be cut off by the end of the capture: its data mark
    // not captured (-), or its field not whole (C).
    const auto shown = trackLines(r.console);
    ASSERT_EQ(shown.size(), c.blocks.size());
    for (size_t n = 0; n < c.blocks.size(); ++n) {
        const int tries1 = n == 0 ? 1 : static_cast<int>(n);
        std::string chars;
        for (size_t i = 25; i < 57; i += 2) chars += shown[n][i + 1];
        const auto count = [&](char ch) { return std::count(chars.begin(), chars.end(), ch); };
        EXPECT_LE(count('-') + count('C'), 1) << shown[n];
        EXPECT_EQ(count('T') + count('-') + count('C'), 16) << shown[n];
        EXPECT_EQ(shown[n] + "\n", lineStart(5, "  ", tries1, 1, (tries1 / 4) % 2 == 0 ? 3 : 0) +
                                       lineEnd(5, chars, c.blocks[n].desc.Size, n));
    }
    EXPECT_EQ(r.console.substr(r.console.size() - finalReport("5 ").size()), finalReport("5 "));
    // Every pass starts from track 0: the first because a run always does,
    // the others because the capture before had more than five such fields.
    const std::string trace = readText(dir, "trace");
    size_t recalibrations = 0;
    for (size_t at = trace.find("(MoveHeadToZero)"); at != std::string::npos;
         at = trace.find("(MoveHeadToZero)", at + 1))
        ++recalibrations;
    EXPECT_EQ(recalibrations, c.blocks.size());
}

TEST(TrackRaw, EnterEndsTheTrackEscTheRun) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(6));
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw(
        {onSim(dir, "src.dsk"),
         plan(dir, "blank 3\nkey enter on-track 3\nkey x on-track 4\nkey esc on-track 4\n"), fn,
         "3", "6"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    // Track 3 once (Enter), track 4 once ("x" does nothing), track 5 once,
    // then Esc, which waited behind the "x".
    ASSERT_EQ(c.blocks.size(), 3u);
    EXPECT_EQ(r.console,
              head(3, 6, fn, false) + lineStart(3, "  ", 1, 1, 3) +
                  lineEnd(3, kNoneFound, c.blocks[0].desc.Size, 0) + lineStart(4, "  ", 1, 1, 3) +
                  lineEnd(4, kAllRead, c.blocks[1].desc.Size, 1) + lineStart(5, "  ", 1, 1, 3) +
                  lineEnd(5, kAllRead, c.blocks[2].desc.Size, 2) + finalReport("3 6 "));
}

TEST(TrackRaw, EscInTheFirstSweepListsTheTracksNotRead) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(6));
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({onSim(dir, "src.dsk"), plan(dir, "key esc on-track 10\n"),
                             "--sim-trace=" + dir.path("trace"), fn});
    ASSERT_EQ(r.code, 0) << r.console;
    std::string unread;
    for (int t = 11; t <= 34; ++t) unread += std::to_string(t) + " ";
    EXPECT_EQ(r.console.substr(r.console.size() - finalReport(unread).size()), finalReport(unread));
    expectWholeAndListed(dir.read("disk.raw"), 11);
    const std::string trace = readText(dir, "trace");
    EXPECT_NE(trace.find("(fdStop)"), std::string::npos);
}

TEST(TrackRaw, AFullTableEndsTheRunInOrder) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(6));
    // 5248 descriptors in use, all naming the one byte after the table (the
    // table is taken as it stands; new blocks go after what it lists).
    auto file = emptyImageFile();
    formats::tHeader table;
    for (size_t n = 1; n <= 5248; ++n) table.desc(n) = {0, 3, 1, 42032};
    const auto bytes = table.encode();
    std::copy(bytes.begin(), bytes.end(), file.begin() + 32);
    file.push_back(0x27);
    dir.write("disk.raw", file);
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw({onSim(dir, "src.dsk"), fn, "0"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto after = dir.read("disk.raw");
    const auto t = formats::tHeader::decode(
        std::span<const uint8_t, formats::kCaptureTableBytes>(after.data() + 32, 42000));
    const auto& d1 = t.desc(5249);
    const auto& d2 = t.desc(5250);
    EXPECT_EQ(d1.Offs, 42033);
    EXPECT_EQ(d2.Offs, 42033 + d1.Size);
    EXPECT_EQ(after.size(), 42033u + d1.Size + d2.Size) << "the third capture is not written";
    std::string expected = head(0, 0, fn, false);
    expected += lineStart(0, "  ", 1, 1, 3) + lineEnd(0, kAllRead, d1.Size, 5248);
    expected += lineStart(0, "  ", 1, 2, 3) + lineEnd(0, kAllRead, d2.Size, 5249);
    const std::string third = lineStart(0, "  ", 1, 3, 3);
    ASSERT_EQ(r.console.substr(0, expected.size() + third.size()), expected + third);
    const std::string rest = r.console.substr(expected.size() + third.size());
    EXPECT_EQ(rest.substr(rest.find('%')),
              "%   0 Ok\n" + cp866("Оглавление файла переполнено :(\n"));
    for (const auto& l : trackLines(r.console)) EXPECT_EQ(l.size(), 79u) << "F: 100%";
}

TEST(TrackRaw, LinkResetsInARowAreBoundedAndEscIsSeenWhenATrackIsGivenUp) {
    std::string faults;
    for (int n = 1; n <= rwts::kMaxLinkResets + 2; ++n)
        faults += "seq-reply " + std::to_string(n) + " 81\n";
    {
        test::Scratch dir;
        dir.write("src.dsk", test::patternImage(3));
        const auto r =
            trackraw({onSim(dir, "src.dsk"), plan(dir, faults), dir.path("disk.raw"), "8", "9"});
        ASSERT_EQ(r.code, 0) << r.console;
        // Track 8 is given up after ten resets in sweep 1; the two faults
        // left fall on track 9, which then reads; sweeps 2 to 4 read both.
        size_t resets = 0;
        for (size_t at = r.console.find(kLinkReset); at != std::string::npos;
             at = r.console.find(kLinkReset, at + 1))
            ++resets;
        EXPECT_EQ(resets, static_cast<size_t>(rwts::kMaxLinkResets + 2));
        EXPECT_NE(r.console.find(kLinkReset + cp866("Трек 8 пропущен: 10 сбросов линка подряд.\n") +
                                 kWrongReply),
                  std::string::npos)
            << r.console;
        const auto file = dir.read("disk.raw");
        const auto c = contentsOf(file);
        ASSERT_EQ(c.blocks.size(), 7u);
        EXPECT_EQ(c.blocks[0].desc.Track, 18);
        EXPECT_EQ(r.console.find(cp866("Непрочитавшиеся")), std::string::npos);
    }
    {
        // A bridge that always fails: Esc, waiting since the start, is seen
        // once the track is given up.
        test::Scratch dir;
        dir.write("src.dsk", test::patternImage(3));
        const auto r = trackraw({onSim(dir, "src.dsk"), plan(dir, faults + "key esc at 0\n"),
                                 dir.path("disk.raw"), "8", "9"});
        ASSERT_EQ(r.code, 0) << r.console;
        const std::string tail =
            kLinkReset + cp866("Трек 8 пропущен: 10 сбросов линка подряд.\n") + finalReport("8 9 ");
        ASSERT_GE(r.console.size(), tail.size());
        EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
        EXPECT_EQ(r.console.find("Track #  9"), std::string::npos);
        EXPECT_EQ(dir.read("disk.raw"), emptyImageFile());
    }
}

// The bytes the bridge sends before the first capture: its version text,
// the byte 127, the reply to the first sequencer command.
size_t bytesBeforeTheFirstCapture() {
    return cp866(sim::kVersionText).size() + 1 + 1;
}

TEST(TrackRaw, KeysAreNotLookedAtBetweenLinkResets) {
    {
        // One fault and an Esc waiting: the pass is repeated, reads the
        // track whole and is stored; then Esc ends the run.
        test::Scratch dir;
        dir.write("src.dsk", test::patternImage(8));
        const std::string fn = dir.path("disk.raw");
        const auto r =
            trackraw({onSim(dir, "src.dsk"),
                      plan(dir, "hang " + std::to_string(bytesBeforeTheFirstCapture() + 3000) +
                                    "\nkey esc at 0\n"),
                      fn, "5"});
        ASSERT_EQ(r.code, 0) << r.console;
        const auto file = dir.read("disk.raw");
        const auto c = contentsOf(file);
        ASSERT_EQ(c.blocks.size(), 1u);
        const std::string tail = kLinkReset + lineStart(5, "  ", 1, 1, 3) +
                                 lineEnd(5, kAllRead, c.blocks[0].desc.Size, 0);
        ASSERT_GE(r.console.size(), tail.size());
        EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail) << "no final report";
    }
    {
        // Enter, read after the pass that ended track 3, is still the last
        // key read when track 4's first pass ends in a link fault: it ends
        // track 4 as well. The sweeps after read both tracks.
        test::Scratch dir;
        dir.write("src.dsk", test::patternImage(8));
        const std::string fn = dir.path("disk.raw");
        const auto r =
            trackraw({onSim(dir, "src.dsk"), plan(dir, "key enter on-track 3\nseq-reply 2 81\n"),
                      fn, "3", "4"});
        ASSERT_EQ(r.code, 0) << r.console;
        const auto file = dir.read("disk.raw");
        const auto c = contentsOf(file);
        ASSERT_EQ(c.blocks.size(), 7u);
        std::string expected = head(3, 4, fn, false) + lineStart(3, "  ", 1, 1, 3) +
                               lineEnd(3, kAllRead, c.blocks[0].desc.Size, 0) + kWrongReply +
                               lineStart(4, "  ", 1, 1, 3) + cp866("  Ошибка протокола\n") +
                               lineEnd(4, kNoneFound, 1, 1) + kLinkReset;
        for (size_t n = 1; n < 7; ++n) {
            const int tr = n % 2 == 1 ? 3 : 4;
            expected += lineStart(tr, "  ", 1, static_cast<int>(n + 1) / 2 + 1, 3) +
                        lineEnd(tr, kAllRead, c.blocks[n].desc.Size, n);
        }
        EXPECT_EQ(r.console, expected);
    }
}

TEST(TrackRaw, APassThatIsNotStoredLeavesTheTrackAsItWas) {
    // The bridge falls silent after 8,000 bytes of the first capture, which
    // holds all 16 sectors intact; sector 9 (logical 3) is worn and reads
    // right only in that capture. The line shows what the capture saw, but
    // the file has no proof of it: the repeated pass looks for the sector
    // again, and the track is listed as not read.
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(8));
    const std::string fn = dir.path("disk.raw");
    const auto r = trackraw(
        {onSim(dir, "src.dsk"),
         plan(dir, "worn 5 3\nhang " + std::to_string(bytesBeforeTheFirstCapture() + 8000) +
                       "\nkey esc at 0\n"),
         fn, "5"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    ASSERT_EQ(c.blocks.size(), 1u);
    std::string second = kAllRead;
    second[9] = 'C';
    const std::string start = lineStart(5, "  ", 1, 1, 3);
    const std::string expected = start + kTimeOut + cp866("  Ошибка протокола\n") +
                                 lineEnd(5, kAllRead, 8001, 0) + kLinkReset + start +
                                 lineEnd(5, second, c.blocks[0].desc.Size, 0) + finalReport("5 ");
    ASSERT_GE(r.console.size(), expected.size());
    EXPECT_EQ(r.console.substr(r.console.size() - expected.size()), expected);
    const auto image = test::patternImage(8);
    EXPECT_EQ(sectorsMatching(c.blocks[0].bytes, image, 5).equal.count(3), 0u);
}

TEST(TrackRaw, EndBytesOfTheRawStreamShowAndThePassIsStored) {
    test::Scratch dir;
    dir.write("src.dsk", test::patternImage(4));
    const std::string fn = dir.path("disk.raw");
    const auto r =
        trackraw({onSim(dir, "src.dsk"),
                  plan(dir, "raw-end 1 0x4D\nraw-end 2 0\nraw-length 3 12000\n"), fn, "2"});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto file = dir.read("disk.raw");
    const auto c = contentsOf(file);
    ASSERT_EQ(c.blocks.size(), 4u);
    EXPECT_EQ(formats::blockEnd(c.blocks[0].bytes), formats::BlockEnd::Overrun);
    EXPECT_EQ(formats::blockEnd(c.blocks[1].bytes), formats::BlockEnd::ProtocolFault);
    EXPECT_EQ(formats::blockEnd(c.blocks[2].bytes), formats::BlockEnd::Cut);
    EXPECT_EQ(c.blocks[2].desc.Size, 10000);
    EXPECT_EQ(formats::blockEnd(c.blocks[3].bytes), formats::BlockEnd::Normal);
    const std::string messages[] = {cp866("  Ошибка перебегания\n"), cp866("  Ошибка протокола\n"),
                                    "", ""};
    std::string expected = head(2, 2, fn, false);
    for (size_t n = 0; n < 4; ++n)
        expected += lineStart(2, "  ", 1, static_cast<int>(n) + 1, 3) + messages[n] +
                    lineEnd(2, kAllRead, c.blocks[n].desc.Size, n);
    EXPECT_EQ(r.console, expected);
}

TEST(TrackRaw, NoNameNoBridge) {
    const auto none = trackraw({"--bridge=sim"});
    EXPECT_EQ(none.code, 100);
    EXPECT_EQ(none.console,
              test::probeOutput() + cp866("Укажите имя файла для сохранения образа !\n"));
    test::Scratch dir;
    const auto absent = trackraw({"--bridge=sim", plan(dir, "absent\n"), dir.path("disk.raw")});
    EXPECT_EQ(absent.code, 1);
    EXPECT_FALSE(dir.exists("disk.raw"));
}

}  // namespace
