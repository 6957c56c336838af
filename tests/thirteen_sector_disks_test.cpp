// 13-sector diskettes end to end, as a user runs the programs on the
// simulated bridge: a .d13 written by imgwrite, captured by trackraw,
// converted by rawconv and checked by imgverify; and WOZ and .nib files of a
// 13-sector diskette made here by an encoder of the tests' own, written from
// DOS 3.2's layout, so that a fault shared by our writer and our readers
// cannot hide itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"

namespace {

using test::cp866;

constexpr int kTracks = 35;
constexpr int kSectors = 13;
constexpr size_t kImageBytes = size_t{kTracks} * kSectors * 256;  // 116,480

template <typename Program>
test::RunResult run(const char* name, const std::vector<std::string>& args) {
    return test::runProgram({name, "", ""}, launch::bodyOf<Program>(), args);
}
test::RunResult imgwrite(const std::vector<std::string>& a) {
    return run<imgwrite::ImgWrite>("imgwrite", a);
}
test::RunResult imgverify(const std::vector<std::string>& a) {
    return run<imgverify::ImgVerify>("imgverify", a);
}
test::RunResult trackraw(const std::vector<std::string>& a) {
    return run<trackraw::TrackRaw>("trackraw", a);
}
test::RunResult rawconv(const std::vector<std::string>& args) {
    return test::runRawConv(args);
}

std::string shown(const test::RunResult& r) {
    return "exit " + std::to_string(r.code) + "\n" + pc::cp866ToUtf8(r.console) + r.diagnostics;
}
bool has(const test::RunResult& r, std::string_view utf8) {
    return r.console.find(cp866(utf8)) != std::string::npos;
}
int count(const std::string& text, std::string_view utf8) {
    const std::string what = cp866(utf8);
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<uint8_t> master(uint32_t seed) {
    std::vector<uint8_t> image(kImageBytes);
    for (auto& b : image) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return image;
}

// The blocks a capture image's table lists.
int capturesIn(const std::vector<uint8_t>& file) {
    int n = 0;
    for (size_t d = 1; d <= 5250; ++d) {
        const size_t at = 32 + (d - 1) * 8;
        if (at + 8 <= file.size() && (file[at + 2] | file[at + 3] << 8) != 0) ++n;
    }
    return n;
}

// ------------------------------------------------------------- the road

TEST(ThirteenSectorDisks, WrittenCapturedConvertedAndVerified) {
    test::Scratch dir;
    const std::vector<uint8_t> image = master(23);
    dir.write("master.d13", image);

    const auto w = imgwrite(
        {"--bridge=sim:blank", "--sim-save=" + dir.path("copy.woz"), dir.path("master.d13")});
    ASSERT_EQ(w.code, 0) << shown(w);
    EXPECT_TRUE(has(w,
                    "\" - образ 13-секторного диска (.d13):\n"
                    "дорожки пишутся так, как их размечает DOS 3.2.1 (13 секторов, код 5 и 3).\n"));
    EXPECT_EQ(count(w.console, " [203 ms]\n"), kTracks) << shown(w);

    const auto t = trackraw({"--bridge=sim:" + dir.path("copy.woz"), dir.path("cap.raw")});
    ASSERT_EQ(t.code, 0) << shown(t);
    // One stored pass a track and sweep, each with 13 sectors intact: no
    // track is left for the end report.
    EXPECT_EQ(count(t.console, " + + + + + + + + + + + + + "), 4 * kTracks) << shown(t);
    EXPECT_EQ(count(t.console, " Ok\n"), 4 * kTracks);
    EXPECT_FALSE(has(t, "Непрочитавшиеся"));
    EXPECT_EQ(capturesIn(dir.read("cap.raw")), 4 * kTracks);

    const auto c = rawconv({dir.path("cap.raw"), dir.path("back.d13")});
    ASSERT_EQ(c.code, 0) << shown(c);
    EXPECT_EQ(dir.read("back.d13"), image);
    EXPECT_TRUE(has(c, "\" записан: 35 треков по 13 секторов.\nПрочитаны все 455 секторов.\n"))
        << shown(c);
    // The vote's track lines show 13 sectors.
    EXPECT_TRUE(has(c, "Track #  7 [  4] ok ok ok ok ok ok ok ok ok ok ok ok ok\n")) << shown(c);

    // A 16-sector image of it is refused, and nothing is written.
    for (const char* out : {"back.dsk", "back.po"}) {
        const auto refused = rawconv({dir.path("cap.raw"), dir.path(out)});
        EXPECT_EQ(refused.code, 24) << shown(refused);
        EXPECT_TRUE(has(refused,
                        "Диск в захватах - 13-секторный (DOS 3.1 - 3.2.1): его секторы\n"
                        "записываются в образ .d13"));
        EXPECT_FALSE(dir.exists(out));
    }

    const auto v = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path("master.d13")});
    EXPECT_EQ(v.code, 0) << shown(v);
    EXPECT_TRUE(has(v, "совпадают:         455\n"));
    EXPECT_TRUE(has(v, "Сверка # 34 с образом:   == == == == == == == == == == == == ==\n"));

    // One byte of one sector other than on the diskette: 215, that track named.
    std::vector<uint8_t> changed = image;
    changed[(20 * kSectors + 5) * 256 + 17] ^= 0x40;
    dir.write("changed.d13", changed);
    const auto d = imgverify({"--bridge=sim:" + dir.path("copy.woz"), dir.path("changed.d13")});
    EXPECT_EQ(d.code, 215) << shown(d);
    EXPECT_TRUE(has(d, "отличаются:          1, трек 20\n")) << shown(d);
    EXPECT_TRUE(has(d, "Сверка # 20 с образом:   == == == == == != == == == == == == ==\n"));
}

// A 16-sector capture asked for a .d13 is refused the same way.
TEST(ThirteenSectorDisks, ASixteenSectorCaptureMakesNoD13) {
    test::Scratch dir;
    ASSERT_EQ(trackraw({"--bridge=sim", dir.path("cap.raw"), "3"}).code, 0);
    const auto r = rawconv({dir.path("cap.raw"), dir.path("out.d13")});
    EXPECT_EQ(r.code, 24) << shown(r);
    EXPECT_TRUE(has(r,
                    "Диск в захватах - 16-секторный: его секторы записываются в образ\n"
                    ".dsk, .do или .po"));
    EXPECT_FALSE(dir.exists("out.d13"));
}

TEST(ThirteenSectorDisks, ImgwriteKeepsItsRoadForThirteenSectors) {
    test::Scratch dir;
    std::vector<uint8_t> image = master(7);
    // Track 4 was never read: -f leaves it as the diskette has it.
    std::fill(image.begin() + 4 * kSectors * 256, image.begin() + 5 * kSectors * 256, 0xBD);
    // Under a .dsk name, by its size.
    dir.write("master.dsk", image);
    dir.writeText("plan", "underrun 2\nwrong-sum 3\n");
    const auto w = imgwrite({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan"),
                             "--sim-save=" + dir.path("copy.d13"), "-f", dir.path("master.dsk")});
    ASSERT_EQ(w.code, 0) << shown(w);
    EXPECT_TRUE(
        has(w, "\" размером 116480 байт - образ 13-секторного диска, он берётся как .d13:\n"));
    EXPECT_TRUE(has(w, "Ошибка недобегания !\n"));
    EXPECT_TRUE(has(w, "Не совпала общая CRC ! "));
    EXPECT_FALSE(has(w, "Трек   4 "));
    // Written again where the bridge did not confirm, the track skipped
    // unformatted: its sectors do not read.
    const std::vector<uint8_t> copy = dir.read("copy.d13");
    ASSERT_EQ(copy.size(), kImageBytes);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(std::equal(copy.begin() + t * kSectors * 256,
                               copy.begin() + (t + 1) * kSectors * 256,
                               image.begin() + t * kSectors * 256))
            << "track " << t;
}

TEST(ThirteenSectorDisks, ImgverifyHonoursLinkFaultsAndEsc) {
    test::Scratch dir;
    const std::vector<uint8_t> image = master(31);
    dir.write("m.d13", image);
    // The diskette the simulator loads the .d13 onto; the first capture
    // ends in an overrun, the raw stream of the third stops without its end
    // byte, and Esc comes on track 3.
    dir.writeText("plan", "raw-end 1 0x4D\nraw-end 3 0x80\nkey esc on-track 3\n");
    const auto v = imgverify({"--bridge=sim:" + dir.path("m.d13"),
                              "--sim-faults=" + dir.path("plan"), dir.path("m.d13")});
    EXPECT_EQ(v.code, 0) << shown(v);
    EXPECT_EQ(count(v.console, "Сброс линка... done\n"), 1) << shown(v);
    EXPECT_EQ(count(v.console, "  Ошибка перебегания\n"), 1);
    EXPECT_FALSE(has(v, "Ошибка протокола"));
    EXPECT_TRUE(has(v, "Итог сверки, проверено треков: 4 из 35.\n"));
    EXPECT_TRUE(has(v, "совпадают:          52\n")) << shown(v);
}

TEST(ThirteenSectorDisks, SectorReadersRefuseAD13Name) {
    test::Scratch dir;
    const auto r = run<imgread::ImgRead>("imgread", {"--bridge=sim", dir.path("out.d13")});
    EXPECT_EQ(r.code, 26);
    EXPECT_TRUE(has(r,
                    "\" - образ 13-секторного диска (.d13), а мост отдаёт секторы\n"
                    "только 16-секторного формата. Снимите дорожки программой trackraw\n"
                    "и сделайте из снимков образ .d13 программой rawconv.\n"));
    const auto x = run<imgreadx::ImgReadX>("imgreadx", {"--bridge=sim", dir.path("OUT.D13")});
    EXPECT_EQ(x.code, 26);
    // Before the drive starts: nothing is made.
    EXPECT_FALSE(dir.exists("out.d13"));
    EXPECT_FALSE(dir.exists("OUT.D13"));
}

// A 13-sector track shows 13 sectors in the report and on the map.
TEST(ThirteenSectorDisks, ReportsAndMapsShowThirteenSectors) {
    test::Scratch dir;
    dir.write("m.d13", master(3));
    const auto t = trackraw({"--bridge=sim:" + dir.path("m.d13"), "--report=" + dir.path("t.json"),
                             "--map=-", dir.path("cap.raw"), "0", "1"});
    ASSERT_EQ(t.code, 0) << shown(t);
    const nlohmann::json report = test::readReport(dir.path("t.json"));
    const auto& track = report["tracks"][0];
    EXPECT_EQ(track["sectors_per_track"], 13);
    EXPECT_EQ(track["reads"].size(), 13u);
    EXPECT_EQ(track["passes"][0]["codes"].size(), 13u);
    EXPECT_EQ(track["sectors"]["unanimous"].size(), 13u);
    EXPECT_EQ(report["summary"]["counts"]["unanimous"], 26);
    // Tracks no capture was made of are taken for 16-sector ones.
    EXPECT_EQ(report["summary"]["counts"]["not_reached"], 33 * 16);
    // The grid: a row of 13 cells for each 13-sector track, of 16 for the others.
    const std::vector<std::string> grid = test::lines(t.diagnostics);
    ASSERT_GT(grid.size(), 5u) << t.diagnostics;
    EXPECT_EQ(grid[3].size(), 6u + 13 * 3) << grid[3];
    EXPECT_EQ(grid[4].size(), 6u + 13 * 3) << grid[4];
    EXPECT_EQ(grid[5].size(), 6u + 16 * 3) << grid[5];

    const auto w = imgwrite({"--bridge=sim:blank", "--map=" + dir.path("w.svg"),
                             "--report=" + dir.path("w.json"), dir.path("m.d13")});
    ASSERT_EQ(w.code, 0) << shown(w);
    const nlohmann::json written = test::readReport(dir.path("w.json"));
    EXPECT_EQ(written["summary"]["counts"]["written"], 455);
    const std::string svg = test::fileText(dir.path("w.svg"));
    EXPECT_EQ(test::xmlErrors(dir.path("w.svg")), "");
    EXPECT_NE(svg.find("Sectors, 455 in all"), std::string::npos);
    EXPECT_EQ(count(svg, "<use xlink:href"), 455);
    EXPECT_NE(svg.find("track 0, sector 12: "), std::string::npos);
}

// ------------------------------------------- files another tool made

// The tests' own 5-and-3 encoder, a byte at a time: byte i of group g
// (bytes 5g to 5g+4), place q in its group, sends its top five bits to
// value 154 + 51q + (50 - g); the first three bytes of a group their low
// three bits to the top of low value 51q + (50 - g), written as value
// 153 minus that; the fourth and fifth bytes one bit to each of those
// three, the fourth's below the fifth's. Byte 255: its top bits value 409,
// its low bits value 0.
constexpr uint8_t kNibble[32] = {0xAB, 0xAD, 0xAE, 0xAF, 0xB5, 0xB6, 0xB7, 0xBA, 0xBB, 0xBD, 0xBE,
                                 0xBF, 0xD6, 0xD7, 0xDA, 0xDB, 0xDD, 0xDE, 0xDF, 0xEA, 0xEB, 0xED,
                                 0xEE, 0xEF, 0xF5, 0xF6, 0xF7, 0xFA, 0xFB, 0xFD, 0xFE, 0xFF};

std::array<uint8_t, 411> fiveAndThreeField(const uint8_t* sector) {
    std::array<uint8_t, 410> value{};
    const auto lowValue = [](int run, int place) { return 153 - (51 * run + place); };
    for (int i = 0; i < 255; ++i) {
        const int g = i / 5, q = i % 5, place = 50 - g;
        const uint8_t b = sector[i];
        value[154 + 51 * q + place] = b >> 3;
        if (q < 3) {
            value[lowValue(q, place)] |= static_cast<uint8_t>((b & 7) << 2);
        } else {
            for (int r = 0; r < 3; ++r)
                value[lowValue(r, place)] |=
                    static_cast<uint8_t>(((b >> (2 - r)) & 1) << (q == 3 ? 1 : 0));
        }
    }
    value[409] = sector[255] >> 3;
    value[0] = sector[255] & 7;
    std::array<uint8_t, 411> out{};
    uint8_t before = 0;
    for (int k = 0; k < 410; ++k) {
        out[k] = kNibble[value[k] ^ before];
        before = value[k];
    }
    out[410] = kNibble[before];
    return out;
}

// A track as disk bytes, each with the zero cells a sync byte has after it.
struct Cells {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> zeros;  // 0, or 1 for a sync byte of the 13-sector format
    void put(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) {
            bytes.push_back(v);
            zeros.push_back(0);
        }
    }
    void sync(int n) {
        for (int i = 0; i < n; ++i) {
            bytes.push_back(0xFF);
            zeros.push_back(1);
        }
    }
};

// This tool's way with a track: sectors in plain order round the track,
// volume 1, other gaps than DOS 3.2.1's.
Cells thirteenSectorTrack(const std::vector<uint8_t>& image, int track) {
    Cells c;
    c.sync(70);
    for (int s = 0; s < kSectors; ++s) {
        c.put({0xD5, 0xAA, 0xB5});
        for (int v : {1, track, s, 1 ^ track ^ s})
            c.put({static_cast<uint8_t>((v >> 1) | 0xAA), static_cast<uint8_t>(v | 0xAA)});
        c.put({0xDE, 0xAA, 0xEB});
        c.sync(7);
        c.put({0xD5, 0xAA, 0xAD});
        for (uint8_t b : fiveAndThreeField(image.data() + (size_t(track) * kSectors + s) * 256))
            c.put({b});
        c.put({0xDE, 0xAA, 0xEB});
        c.sync(24 + s % 5);
    }
    return c;
}

void le(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// WOZ 2 from the reference: header, INFO (60 bytes), TMAP (160), TRKS (160
// entries of 8 bytes, then each track's bits from block 3 on, 13 blocks a
// track), whole track t heard at quarters 4t - 1 to 4t + 1.
std::vector<uint8_t> woz2(const std::vector<uint8_t>& image) {
    constexpr uint32_t kBlocks = 13;
    std::vector<uint8_t> f(1536 + kTracks * kBlocks * 512, 0);
    const uint8_t head[8] = {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A};
    std::copy(std::begin(head), std::end(head), f.begin());
    std::copy_n("INFO", 4, f.begin() + 12);
    le(f, 16, 60, 4);
    f[20] = 2;   // version
    f[21] = 1;   // 5.25-inch
    f[57] = 1;   // one side
    f[58] = 2;   // a 13-sector boot sector
    f[59] = 32;  // 4 us cells
    le(f, 64, kBlocks, 2);
    std::copy_n("TMAP", 4, f.begin() + 80);
    le(f, 84, 160, 4);
    for (int q = 0; q < 160; ++q) {
        const int t = (q + 1) / 4;
        f[88 + q] = q % 4 != 2 && t < kTracks ? static_cast<uint8_t>(t) : 0xFF;
    }
    std::copy_n("TRKS", 4, f.begin() + 248);
    le(f, 252, static_cast<uint32_t>(f.size() - 256), 4);
    for (int t = 0; t < kTracks; ++t) {
        const Cells c = thirteenSectorTrack(image, t);
        std::vector<uint8_t> bits;
        uint32_t n = 0;
        auto push = [&](bool one) {
            if (n % 8 == 0) bits.push_back(0);
            if (one) bits.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
            ++n;
        };
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            for (int b = 7; b >= 0; --b) push((c.bytes[i] >> b) & 1);
            for (int z = 0; z < c.zeros[i]; ++z) push(false);
        }
        // Sync to a revolution of 51,000 cells.
        while (n + 9 <= 51000) {
            for (int b = 0; b < 8; ++b) push(true);
            push(false);
        }
        while (n < 51000) push(true);
        const uint32_t block = 3 + t * kBlocks;
        le(f, 256 + 8 * t, block, 2);
        le(f, 256 + 8 * t + 2, kBlocks, 2);
        le(f, 256 + 8 * t + 4, n, 4);
        std::copy(bits.begin(), bits.end(), f.begin() + block * 512);
    }
    le(f, 8, crc32(f.data() + 12, f.size() - 12), 4);
    return f;
}

// .nib: 6656 disk bytes a track, syncs as plain FF, filled out with FF.
std::vector<uint8_t> nib(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> f;
    for (int t = 0; t < kTracks; ++t) {
        std::vector<uint8_t> track = thirteenSectorTrack(image, t).bytes;
        EXPECT_LT(track.size(), 6656u);
        track.resize(6656, 0xFF);
        f.insert(f.end(), track.begin(), track.end());
    }
    return f;
}

TEST(ThirteenSectorDisks, WozAndNibOfAnotherToolGiveEverySector) {
    const std::vector<uint8_t> image = master(99);
    for (const char* name : {"other.woz", "other.nib"}) {
        test::Scratch dir;
        dir.write(name, std::string(name) == "other.woz" ? woz2(image) : nib(image));
        const auto t = trackraw({"--bridge=sim:" + dir.path(name), dir.path("cap.raw")});
        ASSERT_EQ(t.code, 0) << name << "\n" << shown(t);
        EXPECT_FALSE(has(t, "Непрочитавшиеся")) << name;
        const auto c = rawconv({dir.path("cap.raw"), dir.path("back.d13")});
        ASSERT_EQ(c.code, 0) << shown(c);
        EXPECT_EQ(dir.read("back.d13"), image) << name;
        EXPECT_TRUE(has(c, "Прочитаны все 455 секторов.\n")) << name << "\n" << shown(c);

        // imgverify takes the file itself as the image: its tracks are
        // 13-sector ones, and so is the road it reads the diskette on.
        dir.write("m.d13", image);
        const auto v = imgverify({"--bridge=sim:" + dir.path("m.d13"), dir.path(name)});
        EXPECT_EQ(v.code, 0) << name << "\n" << shown(v);
        EXPECT_TRUE(has(v, "совпадают:         455\n")) << name;
    }
}

}  // namespace
