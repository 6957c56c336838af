// imgwrite: the sector encoder, the track stream as the bridge receives it,
// the judgement of the bridge's replies, and the whole program on the
// simulated bridge.
#include "src/imgwrite/ImgWrite.h"

#include <gtest/gtest.h>

#include <numeric>
#include <span>

#include "formats/Gcr.h"
#include "formats/ImageFiles.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackFit.h"
#include "lib/pc/Halt.h"
#include "src/imgread/ImgRead.h"
#include "src/imgwrite/Coder.h"
#include "src/imgwrite/TrackImage.h"
#include "src/imgwrite/TrackProc.h"
#include "tests/CaptureFiles.h"
#include "tests/DiskFixtures.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"
#include "tests/SimRig.h"

namespace {

using imgwrite::tSc;
using imgwrite::tTr;
using test::cp866;

TEST(Coder, SplitsEachSectorIntoItsSixBitValues) {
    struct Case {
        const char* what;
        int index;  // -1: all bytes `value`; else a zero sector with byte `index` = value
        uint8_t value;
        std::vector<std::pair<int, uint8_t>> b56;  // the non-zero B56 entries
    };
    const Case cases[] = {
        {"zeros", -1, 0x00, {}},
        {"byte 0 = 1", 0, 0x01, {{85, 0x02}, {1, 0x20}}},
        {"byte 1 = 2", 1, 0x02, {{84, 0x01}, {0, 0x10}}},
        {"byte 171 = 1", 171, 0x01, {{0, 0x08}}},
        {"byte 172 = 2", 172, 0x02, {{85, 0x10}}},
    };
    for (const auto& c : cases) {
        tSc data{};
        if (c.index < 0)
            data.fill(c.value);
        else
            data[c.index] = c.value;
        imgwrite::CoderOutput out;
        out.B56.fill(0xFF);  // old content must not show
        imgwrite::Coder(data, out);
        std::array<uint8_t, 86> expected{};
        for (const auto& [i, v] : c.b56) expected[i] = v;
        EXPECT_EQ(out.B56, expected) << c.what;
        for (int j = 0; j < 256; ++j) ASSERT_EQ(out.B100[j], data[j] >> 2) << c.what;
    }
    tSc ones;
    ones.fill(0xFF);
    imgwrite::CoderOutput out;
    imgwrite::Coder(ones, out);
    for (uint8_t v : out.B56) EXPECT_EQ(v, 0x3F);
    for (uint8_t v : out.B100) EXPECT_EQ(v, 0x3F);
}

TEST(Coder, TablesAreConsistent) {
    for (int p = 0; p < 16; ++p) EXPECT_EQ(imgwrite::lg2ph[imgwrite::ph2lg[p]], p);
    for (int i = 1; i < 64; ++i) EXPECT_LT(imgwrite::recod[i - 1], imgwrite::recod[i]);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(imgwrite::recod[i], formats::kSixAndTwoWrite[i]);
}

// TrackProc against the simulated bridge, with a blank diskette.
struct WriteRig : test::SimRig {
    explicit WriteRig(const std::string& plan = "")
        : SimRig(plan, 12 * 3600 * int64_t{1000000}, formats::blankDiskette()) {
        guard.i_Cmd(epp::cmd_fdStart, 1);
    }
    bool write(uint8_t track, const tTr& buf) {
        guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * track));
        return writer.TrackProc(track, buf);
    }
    const std::vector<uint8_t>& stream() const { return bridge.lastWriteStream(); }
    std::string out() const { return sink.bytes(); }
    imgwrite::TrackWriter writer{guard};
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

std::string traceOf(const test::Scratch& dir) {
    const auto bytes = dir.read("trace");
    return std::string(bytes.begin(), bytes.end());
}

std::span<const uint8_t, formats::kSectorImageBytes> asImage(const std::vector<uint8_t>& image) {
    return std::span<const uint8_t>(image).first<formats::kSectorImageBytes>();
}

tTr filled(uint8_t value) {
    tTr buf;
    for (auto& s : buf) s.fill(value);
    return buf;
}

TEST(TrackProc, StreamLengthAndSumAsTheBridgeReceivesThem) {
    const struct {
        uint8_t track, fill, sum;
    } cases[] = {{0, 0x00, 196}, {0, 0xBD, 164}, {17, 0x00, 212}};
    for (const auto& c : cases) {
        WriteRig rig;
        EXPECT_TRUE(rig.write(c.track, filled(c.fill)));
        ASSERT_EQ(rig.stream().size(), 6350u);
        const auto sum = std::accumulate(rig.stream().begin(), rig.stream().end(), 0) & 0xFF;
        EXPECT_EQ(sum, c.sum) << int{c.track} << " " << int{c.fill};
        EXPECT_EQ(rig.stream().back(), 0x22);
        EXPECT_EQ(rig.out(), " [203 ms]\n");
    }
}

TEST(TrackProc, SectorBlockLayout) {
    WriteRig rig;
    ASSERT_TRUE(rig.write(0, filled(0)));
    const auto& s = rig.stream();
    const std::vector<uint8_t> head = {
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  // gap
        0xFF, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xD5, 0xAA, 0x96,        // sync, prologue
        0xFF, 0xFE, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFE, 0xDE, 0xAA, 0xEB,  // address field
        0xAA, 0xFF, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xD5, 0xAA, 0xAD,  // data prologue
    };
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 123, s.begin() + 123 + 43), head);
    for (int i = 0; i < 343; ++i) ASSERT_EQ(s[123 + 43 + i], 0x96) << i;
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 123), std::vector<uint8_t>(123, 0xAA));
    EXPECT_EQ(std::vector<uint8_t>(s.end() - 3, s.end()), (std::vector<uint8_t>{0xAA, 0xAA, 0x22}));
}

TEST(TrackProc, AddressFieldsAndInterleave) {
    WriteRig rig;
    tTr buf;
    for (int l = 0; l < 16; ++l)
        for (int i = 0; i < 256; ++i) buf[l][i] = static_cast<uint8_t>(l * 16 + i * 7);
    ASSERT_TRUE(rig.write(17, buf));
    const auto& s = rig.stream();
    auto block = [&](int p) { return s.begin() + 123 + 389 * p; };
    EXPECT_EQ(std::vector<uint8_t>(block(5) + 21, block(5) + 29),
              (std::vector<uint8_t>{0xFF, 0xFE, 0xAA, 0xBB, 0xAA, 0xAF, 0xFF, 0xEA}));
    // Physical sector p carries the image's sector ph2lg[p], decoded here by
    // the simulator's own 6-and-2 decoder.
    const std::pair<int, int> carried[] = {{0, 0}, {1, 7}, {13, 1}, {15, 15}};
    for (const auto& [p, l] : carried) {
        std::array<uint8_t, 343> field;
        std::copy(block(p) + 43, block(p) + 43 + 343, field.begin());
        std::array<uint8_t, 256> data;
        ASSERT_TRUE(formats::decodeDataField(field, data)) << p;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buf[l].begin())) << p;
    }
}

TEST(TrackProc, RepliesAreJudged) {
    struct Case {
        const char* plan;
        bool written;
        int halt;  // 0: no exit
        std::string output;
    };
    const Case cases[] = {
        {"short-time 1 203", true, 0, " [203 ms]\n"},
        {"short-time 1 239", true, 0, " [239 ms]\n"},
        {"short-time 1 240", true, 0, " [>240 ms]\n"},
        {"short-time 1 202", false, 231,
         " [202 ms]\n" + cp866("Данные передавались меньше 203 мс !\n")},
        {"status 1 0xB3", false, 213, " [203 ms]\n" + cp866("Запись заблокирована !\n")},
        {"write-protect", false, 213, " [203 ms]\n" + cp866("Запись заблокирована !\n")},
        {"status 1 0xB2", false, 0, " [203 ms]\n" + cp866("Ошибка недобегания !\n")},
        {"underrun 1", false, 0, " [203 ms]\n" + cp866("Ошибка недобегания !\n")},
        {"status 1 0xB4", false, 0, " [203 ms]\n" + cp866("Неожиданный ответ моста !\n")},
        {"status 1 0x00", false, 0, " [203 ms]\n" + cp866("Неожиданный ответ моста !\n")},
    };
    for (const auto& c : cases) {
        WriteRig rig(c.plan);
        int halt = 0;
        bool written = false;
        try {
            written = rig.write(3, filled(0));
        } catch (const pc::Halt& h) {
            halt = h.code;
        }
        EXPECT_EQ(written, c.written) << c.plan;
        EXPECT_EQ(halt, c.halt) << c.plan;
        EXPECT_EQ(rig.out(), c.output) << c.plan;
    }
}

TEST(TrackProc, WrongSumShowsBothSumsAndTheirDifference) {
    WriteRig rig("wrong-sum 1");
    EXPECT_FALSE(rig.write(0, filled(0)));
    EXPECT_EQ(rig.out(), " [203 ms]\n" + cp866("Не совпала общая CRC ! 197 != 196  1\n"));
    EXPECT_TRUE(rig.write(0, filled(0))) << "the next write is fine";
}

TEST(TrackProc, ABytesNotTakenEndsTheStreamAfterItsSector) {
    // Byte 1000 lies in the block of physical sector 2 (123 + 389 * 2 = 901).
    WriteRig rig("refuse-byte 1 1000");
    EXPECT_FALSE(rig.write(0, filled(0)));
    EXPECT_TRUE(rig.guard.NeedGlobalReset);
    const std::string notTaken = cp866("Мост не принимает данные !\n");
    size_t lines = 0;
    for (size_t at = 0; (at = rig.out().find(notTaken, at)) != std::string::npos;
         at += notTaken.size())
        ++lines;
    // The rest of sector 2's block, then the trailing gap and the end marker.
    EXPECT_EQ(lines, static_cast<size_t>(123 + 389 * 3 - 1000 + 3));
    EXPECT_EQ(rig.stream().size(), 1000u);
    // The replies never come; 255 from the data loops is judged.
    EXPECT_NE(rig.out().find(" [>255 ms]\n"), std::string::npos);
    EXPECT_NE(rig.out().find(cp866("Неожиданный ответ моста !\n")), std::string::npos);
}

// The cells a track image's stream begins with: two ones, then 79 groups
// of FF and two zeros, ending where the revolution begins.
std::vector<uint8_t> preRoll() {
    std::string cells = "11";
    for (int g = 0; g < 79; ++g) cells += "1111111100";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < cells.size(); i += 8)
        bytes.push_back(static_cast<uint8_t>(std::stoi(cells.substr(i, 8), nullptr, 2)));
    return bytes;
}

TEST(StreamProc, ATrackImagesStreamGoesOutAsItIsAndIsJudgedAsASectorTracks) {
    const auto record = test::patternImage(40, 1);
    formats::Track track;
    track.bits = formats::encodeStandardTrack(
        5, std::span<const uint8_t>(record).first<formats::kTrackRecordBytes>());
    const imgwrite::TrackPlan plan = imgwrite::planTrack(&track);
    ASSERT_EQ(plan.kind, imgwrite::TrackPlan::Kind::Stream);
    ASSERT_EQ(plan.stream.size(), 6349u);
    const std::vector<uint8_t> head = preRoll();
    ASSERT_EQ(head.size(), 99u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), plan.stream.begin()));
    // Then the fitted revolution, from the first byte of the gap.
    const formats::FittedTrack fitted = formats::fitTrack(track);
    EXPECT_TRUE(std::equal(fitted.bits.bytes().begin(), fitted.bits.bytes().end(),
                           plan.stream.begin() + 99));

    WriteRig rig;
    rig.guard.i_Cmd(epp::cmd_MoveHeadTo, 10);
    EXPECT_TRUE(
        rig.writer.StreamProc(std::span<const uint8_t, imgwrite::kStreamBytes>(plan.stream)));
    std::vector<uint8_t> sent = plan.stream;
    sent.push_back(0x22);
    EXPECT_EQ(rig.stream(), sent);
    EXPECT_EQ(rig.out(), " [203 ms]\n");

    // Nothing recorded: no flux transitions at all.
    const imgwrite::TrackPlan blank = imgwrite::planTrack(nullptr);
    EXPECT_EQ(blank.kind, imgwrite::TrackPlan::Kind::Unformatted);
    EXPECT_EQ(blank.stream, std::vector<uint8_t>(6349, 0));
}

TEST(StreamProc, AByteNotTakenEndsTheStreamAtOnceButForItsEndMarker) {
    const imgwrite::TrackPlan plan = imgwrite::planTrack(nullptr);
    WriteRig rig("refuse-byte 1 10");
    EXPECT_FALSE(
        rig.writer.StreamProc(std::span<const uint8_t, imgwrite::kStreamBytes>(plan.stream)));
    EXPECT_TRUE(rig.guard.NeedGlobalReset);
    EXPECT_EQ(rig.stream().size(), 10u);
    const std::string notTaken = cp866("Мост не принимает данные !\n");
    // The byte not taken, and the end marker after it; then the replies that
    // never come are judged as a failed attempt, not as a short transfer.
    EXPECT_TRUE(rig.out().starts_with(notTaken + notTaken)) << rig.out();
    EXPECT_EQ(countOf(rig.out(), notTaken), 2u);
    EXPECT_NE(rig.out().find(" [>255 ms]\n"), std::string::npos);
    EXPECT_TRUE(rig.out().ends_with(cp866("Неожиданный ответ моста !\n")));
}

// The whole program.
const launch::ProgramInfo kWrite{"imgwrite", "[-f] IMAGE", ""};
const launch::ProgramInfo kRead{"imgread", "IMAGE", ""};

test::RunResult imgwriteRun(const std::vector<std::string>& args) {
    return test::runProgram(
        kWrite,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); }, args);
}
test::RunResult imgreadRun(const std::vector<std::string>& args) {
    return test::runProgram(
        kRead, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        args);
}

using test::patternImage;

std::string introduction(bool fast) {
    std::string s = cp866(
        "Программа пытается записать данные из образа на диск.\n"
        "Данные записываются в формате стандартного драйвера дисководов \"Агата\".\n"
        "Никакой проверки записи не выполняется, дорожки пишутся в режиме\n"
        "track-at-once, т.е. фактически выполняется форматирование диска.\n");
    if (!fast)
        s +=
            cp866("Ключ -f, указанный перед именем образа, позволяет пропускать пустые дорожки.\n");
    return s +
           cp866(
               "\n!! если запись завершилась какой либо ошибкой, во избежание\n"
               "   повреждения дискет - обязательно нажать кнопку сброса на плате моста !!\n\n");
}

std::string trackLine(int tr) {
    char text[32];
    std::snprintf(text, sizeof text, "\r%s%4d  [203 ms]\n", cp866("Трек").c_str(), tr);
    return text;
}

TEST(ImgWrite, RoundTripThroughABlankDisketteAndWoz) {
    test::Scratch dir;
    const auto image = patternImage(11);
    dir.write("in.dsk", image);
    const auto w = imgwriteRun(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("out.woz"), dir.path("in.dsk")});
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
    std::string tracks;
    for (int t = 0; t < 35; ++t) tracks += trackLine(t);
    const size_t at = w.console.find(introduction(false));
    ASSERT_NE(at, std::string::npos) << w.console;
    EXPECT_EQ(w.console.substr(at + introduction(false).size(), tracks.size() + 2),
              tracks + "\n\n");
    EXPECT_NE(w.console.find(cp866("Время работы: ")), std::string::npos);
    EXPECT_EQ(w.console.substr(w.console.size() - cp866(" секунд.\n").size()), cp866(" секунд.\n"));

    const auto r = imgreadRun({"--bridge=sim:" + dir.path("out.woz"), dir.path("back.dsk")});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(dir.read("back.dsk"), image);
    // The WOZ decodes to the same sectors without the bridge as well.
    std::string error;
    const auto disk = formats::loadDiskette(dir.path("out.woz"), error);
    ASSERT_TRUE(disk) << error;
    std::vector<std::string> warnings;
    EXPECT_EQ(formats::disketteToDosImage(*disk, warnings), image);
    EXPECT_TRUE(warnings.empty());
}

// Earlier versions wrote DOS order into files named .po, which a reader of
// the name's order would write scrambled.
TEST(ImgWrite, AnOldPoInDosOrderIsWrittenInTheOrderItsCatalogShows) {
    test::Scratch dir;
    const auto dos = test::dosVolumeOfNineFiles();
    dir.write("old.po", dos);
    const auto w = imgwriteRun(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.dsk"), dir.path("old.po")});
    ASSERT_EQ(w.code, 0) << w.diagnostics;
    const std::string note =
        cp866("Образ \"" + dir.path("old.po") +
              "\" хранит секторы в порядке DOS, а не ProDOS, как говорит\n"
              "его имя: так показывает его каталог. Образ читается в порядке DOS.\n\n");
    EXPECT_NE(w.console.find(introduction(false) + note), std::string::npos) << w.console;
    EXPECT_EQ(dir.read("copy.dsk"), dos);

    // The simulator's loader takes it so too, and says so.
    const auto r = imgreadRun({"--bridge=sim:" + dir.path("old.po"), dir.path("back.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(dir.read("back.dsk"), dos);
    EXPECT_EQ(r.diagnostics, "imgread: " + dir.path("old.po") +
                                 ": sectors in DOS order, as its file system shows, not in the "
                                 "ProDOS order its name says\n");

    // A .po in ProDOS order is right as it is, and nothing is said.
    dir.write("new.po", test::prodosOrderOf(dos));
    const auto n = imgwriteRun(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy2.dsk"), dir.path("new.po")});
    ASSERT_EQ(n.code, 0);
    EXPECT_EQ(n.console.find(cp866("хранит секторы")), std::string::npos);
    EXPECT_EQ(dir.read("copy2.dsk"), dos);
}

TEST(ImgWrite, CommandLine) {
    struct Case {
        std::vector<std::string> args;  // after the platform options; "IMG" is the image
        int code;
        bool hint;  // the line about -f is shown
    };
    const Case cases[] = {
        {{}, 100, false},         {{"-f"}, 100, false},
        {{"-F"}, 2, true},  // taken as the name of a file that is not there
        {{"IMG", "-f"}, 0, true}, {{"-f", "IMG"}, 0, false},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("img.dsk", patternImage(1));
        std::vector<std::string> args = {"--bridge=sim:blank"};
        for (const auto& a : c.args) args.push_back(a == "IMG" ? dir.path("img.dsk") : a);
        const auto r = imgwriteRun(args);
        EXPECT_EQ(r.code, c.code) << r.console;
        if (c.code == 100) {
            EXPECT_NE(r.console.find(cp866("Укажите имя записываемого образа !\n")),
                      std::string::npos);
        }
        EXPECT_EQ(r.console.find(cp866("Ключ -f")) != std::string::npos, c.hint);
    }
}

// The whole image is read and checked before the drive starts: a file that
// cannot be read whole ends the run with its number and nothing on the
// diskette is touched, not one track command sent.
TEST(ImgWrite, FileErrorsEndTheRunBeforeTheDriveStarts) {
    test::Scratch dir;
    const std::string fileError = cp866("Ошибка файла \"");
    struct Case {
        const char* name;
        int code;
        const char* reason;
    };
    dir.write("short.dsk", patternImage(2, 34));
    dir.write("text.woz", patternImage(2));  // a sector image under a WOZ's name
    dir.write("short.nib", std::vector<uint8_t>(100000, 0xFF));
    // The first 200 KB of a program: never taken for as many sectors as it
    // holds.
    dir.write("program.dsk", std::vector<uint8_t>(200'000, 0x20));
    // A .nb2 of the right size named as no type at all.
    dir.write("nibbles", std::vector<uint8_t>(formats::kNb2ImageBytes, 0xFF));
    const std::string known = " (known sizes: 143360 .dsk .do .po, 116480 .d13, 232960 .nib, 223440 .nb2";
    const Case cases[] = {
        {"none.dsk", 2, "No such file or directory"},
        {"short.dsk", 100, "139264 bytes, a sector image holds 143360"},
        {"text.woz", 100, "not a WOZ file (bad signature)"},
        {"short.nib", 100, "100000 bytes, a .nib image holds 232960"},
        {"program.dsk", 100, "200000 bytes, a sector image holds 143360"},
        {"nibbles", 100, "223440 bytes, a sector image holds 143360"},
    };
    for (const Case& c : cases) {
        dir.writeText("trace", "");
        const auto r = imgwriteRun(
            {"--bridge=sim:blank", "--sim-trace=" + dir.path("trace"), dir.path(c.name)});
        EXPECT_EQ(r.code, c.code) << c.name;
        const std::string expected = introduction(false) + fileError + dir.path(c.name) +
                                     cp866("\": код ") + std::to_string(c.code) + " (" +
                                     c.reason;
        const bool sized = std::string_view(c.reason).find(" holds ") != std::string_view::npos;
        // A size's refusal goes on with the sizes there are.
        EXPECT_TRUE(sized ? r.console.find(expected + known) != std::string::npos &&
                                r.console.ends_with(")\n")
                          : r.console.ends_with(expected + ")\n"))
            << r.console;
        const std::string trace = traceOf(dir);
        EXPECT_EQ(trace.find("(PutRawTrack)"), std::string::npos) << c.name;
        EXPECT_EQ(trace.find("(fdStart)"), std::string::npos) << c.name;
    }
}

// A WOZ is written as a WOZ whatever its name says; a .po as ProDOS order,
// so that the sectors come back where imgread puts them in DOS order.
TEST(ImgWrite, EachTypeOfImageByItsContentThenItsName) {
    constexpr int kDosOfProdos[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};
    test::Scratch dir;
    const auto image = patternImage(13);
    std::vector<uint8_t> prodos(image.size());
    for (int t = 0; t < 35; ++t)
        for (int k = 0; k < 16; ++k)
            std::copy_n(image.begin() + (t * 16 + kDosOfProdos[k]) * 256, 256,
                        prodos.begin() + (t * 16 + k) * 256);
    dir.write("disk.po", prodos);
    std::vector<std::string> warnings;
    dir.write("woz.dsk", formats::encodeImage(formats::dosImageToDiskette(asImage(image)),
                                              formats::ImageFormat::Woz, warnings));
    for (const char* name : {"disk.po", "woz.dsk"}) {
        SCOPED_TRACE(name);
        const auto w = imgwriteRun(
            {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path(name)});
        ASSERT_EQ(w.code, 0) << w.console;
        EXPECT_EQ(w.console.find(cp866("образ дорожек")) != std::string::npos,
                  std::string(name) == "woz.dsk");
        const auto r = imgreadRun({"--bridge=sim:" + dir.path("copy.woz"), dir.path("back.dsk")});
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(dir.read("back.dsk"), image);
    }
}

TEST(ImgWrite, FastModeLeavesFillTracksAsTheyWere) {
    test::Scratch dir;
    auto image = patternImage(5);
    std::fill(image.begin() + 5 * 4096, image.begin() + 6 * 4096, 0xBD);
    // One other byte makes a track be written in full.
    std::fill(image.begin() + 9 * 4096, image.begin() + 10 * 4096, 0xBD);
    image[9 * 4096 + 4000] = 0;
    dir.write("in.dsk", image);
    const auto r = imgwriteRun(
        {"--bridge=sim", "--sim-save=" + dir.path("out.dsk"), "-f", dir.path("in.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(r.console.find(trackLine(5)), std::string::npos);
    EXPECT_NE(r.console.find(trackLine(9)), std::string::npos);
    const auto out = dir.read("out.dsk");
    const auto sample = sim::sampleImage();
    ASSERT_EQ(out.size(), image.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const bool kept = i / 4096 == 5;
        ASSERT_EQ(out[i], kept ? sample[i] : image[i]) << i;
    }
}

TEST(ImgWrite, FastModeWithNothingToWrite) {
    test::Scratch dir;
    dir.write("fill.dsk", std::vector<uint8_t>(143360, 0xBD));
    dir.writeText("trace", "");
    const auto r = imgwriteRun(
        {"--bridge=sim", "--sim-trace=" + dir.path("trace"), "-f", dir.path("fill.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console.find(cp866("Трек")), std::string::npos);
    EXPECT_NE(r.console.find(cp866("Время работы: ")), std::string::npos);
    const auto trace = dir.read("trace");
    const std::string text(trace.begin(), trace.end());
    EXPECT_EQ(text.find("PutRawTrack"), std::string::npos);
    EXPECT_NE(text.find("(fdStop)"), std::string::npos);
}

TEST(ImgWrite, EscEndsTheRunAfterTheTrackBeingWritten) {
    test::Scratch dir;
    dir.write("in.dsk", patternImage(6));
    dir.writeText("plan", "key esc on-track 3\n");
    const auto r =
        imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.console.find(trackLine(3)), std::string::npos);
    EXPECT_EQ(r.console.find(trackLine(4)), std::string::npos);
    EXPECT_EQ(r.console.find(cp866("не записан")), std::string::npos) << "track 3 was written";
}

TEST(ImgWrite, FailedAttemptsAreRepeatedAfterALinkResetAndBounded) {
    test::Scratch dir;
    dir.write("in.dsk", patternImage(7));
    // Track 0 fails twice (a byte not taken, a wrong sum), then writes.
    dir.writeText("retry", "refuse-byte 1 10\nwrong-sum 2\n");
    auto r = imgwriteRun(
        {"--bridge=sim:blank", "--sim-faults=" + dir.path("retry"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.console.find(" [>255 ms]\n"), std::string::npos);
    EXPECT_NE(r.console.find(cp866("Неожиданный ответ моста !\n\nСброс линка... done\n"
                                   " [203 ms]\nНе совпала общая CRC !")),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find(trackLine(34)), std::string::npos);

    // A track that underruns every time: ten attempts, then an orderly end.
    std::string plan;
    for (int n = 1; n <= 12; ++n) plan += "underrun " + std::to_string(n) + "\n";
    dir.writeText("bad", plan);
    r = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("bad"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, imgwrite::kExitTrackNotWritten);
    size_t attempts = 0;
    for (size_t at = 0;
         (at = r.console.find(cp866("Ошибка недобегания !"), at)) != std::string::npos; ++at)
        ++attempts;
    EXPECT_EQ(attempts, 10u);
    EXPECT_NE(r.console.find(cp866("Трек 0 не удалось записать за 10 попыток.\n")),
              std::string::npos);
    EXPECT_NE(r.console.find(cp866("Время работы: ")), std::string::npos);

    // Esc between failing attempts ends the run at once, in order, and says
    // that the track was left unwritten.
    dir.writeText("esc", plan + "key esc at 6\n");
    r = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("esc"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_LT(std::count(r.console.begin(), r.console.end(), '\r'), 10);
    EXPECT_NE(r.console.find(cp866("Ошибка недобегания !\n"
                                   "Трек 0 не записан: запись прервана клавишей Esc.\n\n"
                                   "\nВремя работы: ")),
              std::string::npos)
        << r.console;
}

// Esc after an attempt that ran into a link fault: the track is named as not
// written, and the link is reset before the drive is stopped, never the
// other way round.
TEST(ImgWrite, EscAfterALinkFaultResetsTheLinkBeforeStoppingTheDrive) {
    test::Scratch dir;
    dir.write("in.dsk", patternImage(12));
    dir.writeText("plan", "refuse-byte 1 600\nkey esc at 6\n");
    dir.writeText("trace", "");
    const auto r = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                                "--sim-trace=" + dir.path("trace"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.console.find(cp866("Неожиданный ответ моста !\n"
                                   "Трек 0 не записан: запись прервана клавишей Esc.\n\n"
                                   "\nСброс линка... done\n\nВремя работы: ")),
              std::string::npos)
        << r.console;
    const auto bytes = dir.read("trace");
    const std::string trace(bytes.begin(), bytes.end());
    const size_t stop = trace.find("(fdStop)");
    ASSERT_NE(stop, std::string::npos);
    const size_t write = trace.rfind("(PutRawTrack)", stop);
    ASSERT_NE(write, std::string::npos);
    EXPECT_NE(trace.substr(write, stop - write).find("INIT asserted"), std::string::npos)
        << "a link reset between the failed write and the drive's stop:\n"
        << trace.substr(write, stop - write);
}

TEST(ImgWrite, WriteProtectedDiskStopsTheDrive) {
    test::Scratch dir;
    dir.write("in.dsk", patternImage(8));
    dir.writeText("plan", "write-protect\n");
    dir.writeText("trace", "");
    const auto r = imgwriteRun({"--bridge=sim", "--sim-faults=" + dir.path("plan"),
                                "--sim-trace=" + dir.path("trace"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 213);
    EXPECT_EQ(r.console.substr(r.console.size() - cp866("Запись заблокирована !\n").size()),
              cp866("Запись заблокирована !\n"));
    const auto trace = dir.read("trace");
    EXPECT_NE(std::string(trace.begin(), trace.end()).find("(fdStop)"), std::string::npos);
}

TEST(ImgWrite, FastDriveStillWritesReadableTracks) {
    test::Scratch dir;
    const auto image = patternImage(9);
    dir.write("in.dsk", image);
    dir.writeText("plan", "speed 1.003\n");
    const auto w = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                                "--sim-save=" + dir.path("out.woz"), dir.path("in.dsk")});
    ASSERT_EQ(w.code, 0);
    const auto r = imgreadRun({"--bridge=sim:" + dir.path("out.woz"), dir.path("back.dsk")});
    EXPECT_EQ(dir.read("back.dsk"), image);
}

// A capture image gives each track from its best capture; a capture made
// between two tracks is named and left out.
TEST(ImgWrite, CaptureImagesAreWrittenFromEachTracksBestCapture) {
    test::Scratch dir;
    const auto image = patternImage(14);
    std::vector<test::Capture> captures;
    {
        test::SimRig rig("", 12 * 3600 * int64_t{1000000},
                         formats::dosImageToDiskette(asImage(image)));
        captures = test::captureTracks(rig, 0, 34, 2);
    }
    test::Capture between = captures[6];
    between.position = 7;
    captures.push_back(between);
    dir.write("disk.raw", test::captureImage(captures));
    const auto w = imgwriteRun(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("disk.raw")});
    ASSERT_EQ(w.code, 0) << w.console;
    EXPECT_NE(w.console.find(cp866("образ дорожек (снимки trackraw)")), std::string::npos);
    EXPECT_NE(w.console.find(cp866(
                  "Запись на треке 3.5 не будет записана: пишутся только целые треки 0-34.\n")),
              std::string::npos)
        << w.console;
    const auto r = imgreadRun({"--bridge=sim:" + dir.path("copy.woz"), dir.path("back.dsk")});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(dir.read("back.dsk"), image);
}

// A track image's track that fails is written again as a sector track is:
// after a link reset when the link failed, at once after a wrong sum.
TEST(ImgWrite, ATrackImagesTrackIsWrittenAgainLikeASectorTrack) {
    test::Scratch dir;
    const auto image = patternImage(16);
    std::vector<std::string> warnings;
    dir.write("in.woz", formats::encodeImage(formats::dosImageToDiskette(asImage(image)),
                                             formats::ImageFormat::Woz, warnings));
    dir.writeText("plan", "refuse-byte 1 10\nwrong-sum 2\n");
    const auto w = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                                "--sim-save=" + dir.path("copy.woz"), dir.path("in.woz")});
    ASSERT_EQ(w.code, 0) << w.console;
    EXPECT_NE(w.console.find(cp866("Неожиданный ответ моста !\n\nСброс линка... done\n"
                                   " [203 ms]\nНе совпала общая CRC !")),
              std::string::npos)
        << w.console;
    const auto r = imgreadRun({"--bridge=sim:" + dir.path("copy.woz"), dir.path("back.dsk")});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(dir.read("back.dsk"), image);
}

// A track image's unformatted tracks are written as no flux transitions;
// with -f they are left as the diskette has them.
TEST(ImgWrite, UnformattedTracksOfATrackImage) {
    test::Scratch dir;
    const auto image = patternImage(15);
    formats::Diskette d = formats::dosImageToDiskette(asImage(image));
    for (int q = 4 * 5 - 1; q <= 4 * 6 + 1; ++q) d.quarterMap[q] = formats::Diskette::kNoTrack;
    std::vector<std::string> warnings;
    dir.write("in.woz", formats::encodeImage(d, formats::ImageFormat::Woz, warnings));
    const auto sample = sim::sampleImage();
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "-f" : "without -f");
        dir.writeText("trace", "");
        std::vector<std::string> args = {"--bridge=sim", "--sim-trace=" + dir.path("trace"),
                                         "--sim-save=" + dir.path("out.dsk")};
        if (fast) args.push_back("-f");
        args.push_back(dir.path("in.woz"));
        const auto w = imgwriteRun(args);
        ASSERT_EQ(w.code, 0) << w.console;
        EXPECT_EQ(countOf(traceOf(dir), "(PutRawTrack)"), fast ? 33u : 35u);
        EXPECT_EQ(w.console.find(trackLine(5)) == std::string::npos, fast);
        const auto out = dir.read("out.dsk");
        ASSERT_EQ(out.size(), image.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const bool unformatted = i / 4096 == 5 || i / 4096 == 6;
            ASSERT_EQ(out[i], !unformatted ? image[i] : fast ? sample[i] : 0xBD) << i;
        }
    }
}

// A capture image without captures of a track, a track whose captures
// never go once round, a nibble image's record of fill only: the image
// does not hold the track, which proves nothing of what the diskette had
// there. Each such track is named, not written, kept as it was, and has an
// outcome of its own in the report.
TEST(ImgWrite, TracksAnImageDoesNotHoldAreLeftAsTheyWere) {
    test::Scratch dir;
    const auto image = patternImage(18);
    std::vector<test::Capture> captures;
    {
        test::SimRig rig("", 12 * 3600 * int64_t{1000000},
                         formats::dosImageToDiskette(asImage(image)));
        captures = test::captureTracks(rig, 0, 3, 1);
        std::vector<test::Capture> ten = test::captureTracks(rig, 10, 10, 1);
        ten[0].bytes.resize(2000);  // less than a revolution
        ten[0].bytes.push_back(0x27);
        captures.push_back(ten[0]);
    }
    dir.write("four.raw", test::captureImage(captures));
    dir.write("fill.nib", std::vector<uint8_t>(formats::kNibImageBytes, 0x00));
    std::vector<std::string> warnings;
    const std::vector<uint8_t> sample =
        formats::disketteToDosImage(sim::sampleDiskette(), warnings);
    const std::string kept = cp866(", на дискете он остаётся прежним.");

    struct Case {
        const char* name;
        int written;  // tracks 0 to written - 1
    };
    for (const Case c : {Case{"four.raw", 4}, Case{"fill.nib", 0}}) {
        SCOPED_TRACE(c.name);
        dir.writeText("trace", "");
        // Through the program's own body, which reports to the run record.
        const auto w = test::runProgram(
            kWrite, test::bodyOf<imgwrite::ImgWrite>(),
            {"--bridge=sim", "--sim-trace=" + dir.path("trace"),
             "--sim-save=" + dir.path("out.dsk"), "--report=" + dir.path("w.json"),
             dir.path(c.name)});
        ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
        EXPECT_EQ(countOf(traceOf(dir), "(PutRawTrack)"), size_t(c.written));
        for (int t = c.written; t < 35; ++t) {
            const std::string why = c.written == 0 ? "в образе на его месте только заполнитель 0x00"
                                    : t == 10      ? "ни один снимок не проходит его полный оборот"
                                                   : "его нет в образе";
            EXPECT_NE(w.console.find(cp866("Трек " + std::to_string(t) + " не записан: " + why) +
                                     kept + "\n"),
                      std::string::npos)
                << t << "\n"
                << w.console;
        }
        EXPECT_NE(w.console.find(cp866("Треков, которых нет в образе: " +
                                       std::to_string(35 - c.written) +
                                       " (не записаны, см. выше).\n")),
                  std::string::npos)
            << w.console;
        const auto out = dir.read("out.dsk");
        ASSERT_EQ(out.size(), sample.size());
        const size_t written = size_t(c.written) * 4096;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + written, image.begin()));
        EXPECT_TRUE(std::equal(out.begin() + written, out.end(), sample.begin() + written))
            << "the tracks not in the image keep what the diskette had";
        const nlohmann::json report = test::readReport(dir.path("w.json"));
        EXPECT_EQ(report["ending"]["how"], "normal");
        EXPECT_EQ(report["summary"]["counts"]["not_in_image"], (35 - c.written) * 16);
        EXPECT_EQ(report["summary"]["counts"].value("written", 0), c.written * 16);
        EXPECT_EQ(report["tracks"][20]["sectors"]["not_in_image"].size(), 16u);
    }
}

TEST(SimSave, SectorImageOfAnUnformattedDiskReportsEveryTrack) {
    test::Scratch dir;
    dir.write("in.dsk", patternImage(3, 35));
    dir.writeText("plan", "key esc on-track 1\n");
    const auto r = imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                                "--sim-save=" + dir.path("out.dsk"), dir.path("in.dsk")});
    EXPECT_EQ(r.code, 0);
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), 143360u);
    const auto image = patternImage(3, 35);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * 4096, image.begin()));
    EXPECT_TRUE(
        std::all_of(out.begin() + 2 * 4096, out.end(), [](uint8_t b) { return b == 0xBD; }));
    EXPECT_NE(r.diagnostics.find("track 2"), std::string::npos) << r.diagnostics;
    EXPECT_EQ(r.diagnostics.find("track 1 "), std::string::npos) << r.diagnostics;

    const auto bad =
        imgwriteRun({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                     "--sim-save=" + dir.path("nofolder/out.woz"), dir.path("in.dsk")});
    EXPECT_EQ(bad.code, launch::kExitSimSetup);
    EXPECT_NE(bad.diagnostics.find("nofolder"), std::string::npos);
}

}  // namespace
