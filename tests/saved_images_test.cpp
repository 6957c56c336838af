// Diskettes saved with --sim-save, judged by a strict reader of our own (one
// pass over each track, no wrap, FF before every address mark, the data
// field close behind): written by imgwrite at any time of day, and read by
// imgread from a diskette loaded from any format into any format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "src/imgread/ImgRead.h"
#include "src/imgwrite/ImgWrite.h"
#include "tests/ProgramRun.h"
#include "tests/StrictReader.h"

namespace {

const launch::ProgramInfo kRead{"imgread", "IMAGE", ""};
const launch::ProgramInfo kWrite{"imgwrite", "[-f] IMAGE", ""};

test::RunResult imgread(const std::vector<std::string>& args) {
    return test::runProgram(
        kRead, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        args);
}
test::RunResult imgwrite(const std::vector<std::string>& args) {
    return test::runProgram(
        kWrite,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); }, args);
}

// The first differing sector, or "".
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size());
    for (size_t s = 0; s < got.size() / 256; ++s)
        if (!std::equal(got.begin() + s * 256, got.begin() + (s + 1) * 256, want.begin() + s * 256))
            return "track " + std::to_string(s / 16) + " sector " + std::to_string(s % 16);
    return "";
}

// What the strict reader makes of a saved file: "" when it reads whole to
// `image`, else the first sector it lacks or reads differently.
std::string strictlyReads(const std::vector<uint8_t>& file, bool woz,
                          const std::vector<uint8_t>& image) {
    const strict::DiskRead r = strict::readDisk(file, woz);
    if (!r.missing.empty()) return r.missing.front();
    return firstDifference(r.image, image);
}

// ------------------------------------------------------ the strict reader

// Disk bytes of a track laid out by hand: `lead` bytes before sector 0's
// FF and address mark, `toData` bytes between the address field and the data
// mark, all 16 sectors, then FF to the end of a .nib track.
std::vector<uint8_t> handTrack(int track, bool ffBeforeFirst, size_t toData, size_t length,
                               uint8_t fill) {
    std::vector<uint8_t> b(3, 0xFF);
    if (!ffBeforeFirst) b.back() = 0xFC;
    for (int p = 0; p < strict::kSectors; ++p) {
        if (p > 0) b.insert(b.end(), 8, 0xFF);
        b.insert(b.end(), {0xD5, 0xAA, 0x96});
        const uint8_t v = 254, t = static_cast<uint8_t>(track), s = static_cast<uint8_t>(p);
        for (uint8_t x : {v, t, s, static_cast<uint8_t>(v ^ t ^ s)})
            b.insert(b.end(),
                     {static_cast<uint8_t>((x >> 1) | 0xAA), static_cast<uint8_t>(x | 0xAA)});
        b.insert(b.end(), {0xDE, 0xAA});
        b.insert(b.end(), toData, 0xFF);
        // A sector of `fill` whose values all come out as value 0 after the
        // chain: 96 throughout stands for a sector of zeros.
        b.insert(b.end(), {0xD5, 0xAA, 0xAD});
        b.insert(b.end(), 343, fill);
        b.insert(b.end(), {0xDE, 0xAA, 0xEB});
    }
    if (length > b.size()) b.resize(length, 0xFF);
    return b;
}

TEST(StrictReader, TakesOnlyWhatAOnePassDecoderTakes) {
    struct Case {
        const char* what;
        bool ffBeforeFirst;
        size_t toData;
        size_t length;  // 0: as long as the fields
        int cutAt;      // bytes dropped from the end, 0 none
        int sectors;    // read
    };
    const Case cases[] = {
        {"all sixteen", true, 6, strict::kNibTrack, 0, 16},
        {"no whole FF before the first address mark", false, 6, strict::kNibTrack, 0, 15},
        {"data mark 20 bytes on", true, 18, strict::kNibTrack, 0, 16},
        {"data mark 21 bytes on", true, 19, strict::kNibTrack, 0, 0},
        {"the last data field cut by the end of the track", true, 6, 0, 10, 15},
    };
    for (const Case& c : cases) {
        auto bytes = handTrack(7, c.ffBeforeFirst, c.toData, c.length, 0x96);
        bytes.resize(bytes.size() - static_cast<size_t>(c.cutAt));
        const strict::TrackRead r = strict::readTrack(bytes, 7);
        int read = 0;
        for (const auto& s : r.sectors) {
            if (!s) continue;
            ++read;
            EXPECT_EQ(*s, strict::Sector{}) << c.what;
        }
        EXPECT_EQ(read, c.sectors) << c.what;
        EXPECT_EQ(r.refused.size(), static_cast<size_t>(16 - c.sectors)) << c.what;
    }
    // A damaged data field and the wrong track are refused too.
    EXPECT_EQ(strict::readTrack(handTrack(7, true, 6, 0, 0x97), 7).refused.size(), 16u);
    EXPECT_EQ(strict::readTrack(handTrack(7, true, 6, 0, 0x96), 8).refused.size(), 16u);
}

// ---------------------------------------- imgwrite onto a blank diskette

// Times of day spread over a few ticks and seconds, so that each track's
// write begins at many places round the revolution.
class WrittenCopy : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenCopy, OpensWholeInAStrictReaderAndInOurs) {
    test::Scratch dir;
    const auto image = test::patternImage(std::hash<std::string>{}(GetParam()) & 0xFFFF);
    dir.write("in.dsk", image);
    for (const bool woz : {true, false}) {
        const std::string copy = woz ? "copy.woz" : "copy.nib";
        SCOPED_TRACE(copy);
        const auto w = imgwrite({"--bridge=sim:blank", std::string("--sim-clock=") + GetParam(),
                                 "--sim-save=" + dir.path(copy), dir.path("in.dsk")});
        ASSERT_EQ(w.code, 0) << w.console;
        EXPECT_EQ(w.diagnostics, "") << "nothing lost in the save";
        EXPECT_EQ(strictlyReads(dir.read(copy), woz, image), "");

        const auto r = imgread({"--bridge=sim:" + dir.path(copy), dir.path("back.dsk")});
        ASSERT_EQ(r.code, 0) << r.diagnostics;
        EXPECT_EQ(firstDifference(dir.read("back.dsk"), image), "");
    }
}

INSTANTIATE_TEST_SUITE_P(StartTimes, WrittenCopy,
                         ::testing::Values("12:00:00", "12:00:01", "12:00:02", "12:00:03",
                                           "08:15:07", "08:15:08", "23:59:50", "00:00:00",
                                           "06:30:11", "17:45:29", "03:03:03", "19:19:19"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
                             return "At" + name;
                         });

// ------------------------------- any format loaded, saved in any format

// ProDOS-order sector k of a track holds DOS logical sector kDosOfProdos[k].
constexpr std::array<int, 16> kDosOfProdos = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};

std::vector<uint8_t> prodosOrder(const std::vector<uint8_t>& dos) {
    std::vector<uint8_t> po(dos.size());
    for (size_t t = 0; t < 35; ++t)
        for (size_t k = 0; k < 16; ++k)
            std::copy_n(dos.begin() + static_cast<std::ptrdiff_t>((t * 16 + kDosOfProdos[k]) * 256),
                        256, po.begin() + static_cast<std::ptrdiff_t>((t * 16 + k) * 256));
    return po;
}

struct Conversion {
    const char* from;
    const char* to;
};

// How GoogleTest shows a case in its listing and its messages; without this
// it prints the struct's bytes, two pointers that change from build to build.
void PrintTo(const Conversion& c, std::ostream* out) {
    *out << "." << c.from << " saved as ." << c.to;
}

// "DskToNib": the test's name, made of the extensions.
std::string conversionName(const Conversion& c) {
    const auto capitalised = [](std::string ext) {
        ext[0] = static_cast<char>(ext[0] - 'a' + 'A');
        return ext;
    };
    return capitalised(c.from) + "To" + capitalised(c.to);
}

class SavedCopy : public ::testing::TestWithParam<Conversion> {};

// The source diskettes: a sector image in both orders, and .nib and .woz
// files our own savers made of it, each already held to the strict reader.
TEST_P(SavedCopy, DecodesToTheSectorsOfTheDisketteItWasLoadedFrom) {
    const Conversion c = GetParam();
    test::Scratch dir;
    const auto image = test::patternImage(2024);
    dir.write("in.dsk", image);
    dir.write("in.do", image);
    dir.write("in.po", prodosOrder(image));
    const std::string from = std::string("in.") + c.from;
    if (!dir.exists(from)) {
        const auto made = imgread({"--bridge=sim:" + dir.path("in.dsk"),
                                   "--sim-save=" + dir.path(from), dir.path("made.dsk")});
        ASSERT_EQ(made.code, 0) << made.diagnostics;
        ASSERT_EQ(made.diagnostics, "");
    }

    const std::string to = std::string("out.") + c.to;
    const auto r = imgread(
        {"--bridge=sim:" + dir.path(from), "--sim-save=" + dir.path(to), dir.path("read.dsk")});
    ASSERT_EQ(r.code, 0) << r.diagnostics;
    EXPECT_EQ(r.diagnostics, "") << "nothing lost in the save";
    EXPECT_EQ(firstDifference(dir.read("read.dsk"), image), "");

    const std::string kind = c.to;
    const auto saved = dir.read(to);
    if (kind == "woz" || kind == "nib")
        EXPECT_EQ(strictlyReads(saved, kind == "woz", image), "");
    else
        EXPECT_EQ(firstDifference(saved, kind == "po" ? prodosOrder(image) : image), "");
}

std::vector<Conversion> everyConversion() {
    std::vector<Conversion> all;
    for (const char* from : {"dsk", "po", "nib", "woz"})
        for (const char* to : {"dsk", "po", "nib", "woz"}) all.push_back({from, to});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Formats, SavedCopy, ::testing::ValuesIn(everyConversion()),
                         [](const auto& info) { return conversionName(info.param); });

}  // namespace
