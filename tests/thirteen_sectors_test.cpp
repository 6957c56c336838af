// 13-sector tracks as DOS 3.2.1 lays them and the .d13 image: the track's
// fields and gaps read back by the sequencer's framing, the code a track
// tells, and the image type known by its name and its size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "formats/ThirteenSectors.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackFit.h"
#include "formats/TrackScanner.h"
#include "lib/pc/PosixFiles.h"
#include "tests/ProgramRun.h"

namespace {

using formats::Encoding;

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

std::span<const uint8_t, formats::kThirteenRecordBytes> record(const std::vector<uint8_t>& image,
                                                               int track) {
    return std::span(image)
        .subspan(size_t(track) * formats::kThirteenRecordBytes)
        .first<formats::kThirteenRecordBytes>();
}

// The disk bytes of a track as the sequencer frames them from bit 0.
std::vector<uint8_t> framed(const formats::TrackBits& bits) {
    std::vector<uint8_t> out;
    for (const formats::ReadByte& b : formats::readBytes(bits, 0, bits.size()))
        out.push_back(b.value);
    return out;
}

TEST(ThirteenSectorTrack, LaysTheSectorsInDos321sOrderWithNineCellSync) {
    const std::vector<uint8_t> image = pattern(formats::kThirteenImageBytes, 5);
    const formats::TrackBits bits =
        formats::thirteenSectorTrack(17, record(image, 17), formats::kRevolutionCells);
    ASSERT_EQ(bits.size(), formats::kRevolutionCells);

    // The address fields round the track, in order, and each sector's data
    // field after the ten groups behind its address field.
    const std::vector<uint8_t> b = framed(bits);
    std::vector<int> order;
    for (size_t i = 0; i + 14 <= b.size(); ++i) {
        if (b[i] != 0xD5 || b[i + 1] != 0xAA || b[i + 2] != 0xB5) continue;
        EXPECT_EQ(formats::decodeFourAndFour(b[i + 3], b[i + 4]), 254);
        EXPECT_EQ(formats::decodeFourAndFour(b[i + 5], b[i + 6]), 17);
        const int sector = formats::decodeFourAndFour(b[i + 7], b[i + 8]);
        EXPECT_EQ(formats::decodeFourAndFour(b[i + 9], b[i + 10]), 254 ^ 17 ^ sector);
        EXPECT_EQ((std::vector<uint8_t>(b.begin() + i + 11, b.begin() + i + 14)),
                  (std::vector<uint8_t>{0xDE, 0xAA, 0xEB}));
        // The FF byte, then ten groups, each framed as one FF.
        for (size_t k = 14; k < 25; ++k) EXPECT_EQ(b[i + k], 0xFF) << sector;
        EXPECT_EQ(b[i + 25], 0xD5) << sector;
        EXPECT_EQ(b[i + 27], 0xAD) << sector;
        order.push_back(sector);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 10, 7, 4, 1, 11, 8, 5, 2, 12, 9, 6, 3}));
    // The gaps are nine-cell groups: FF and one zero cell, never two.
    for (uint32_t i = 0; i + 1 < bits.size(); ++i)
        ASSERT_TRUE(bits.get(i) || bits.get(i + 1)) << "two zero cells at " << i;

    EXPECT_EQ(formats::trackEncoding(bits), Encoding::FiveAndThree);
    const auto sectors = formats::decodeThirteenSectors(bits, 17);
    for (int s = 0; s < formats::kThirteenSectors; ++s) {
        ASSERT_TRUE(sectors[s]) << s;
        EXPECT_TRUE(
            std::equal(sectors[s]->begin(), sectors[s]->end(), record(image, 17).begin() + s * 256))
            << s;
    }
    // Another track's number is no sector of this track.
    for (const auto& s : formats::decodeThirteenSectors(bits, 16)) EXPECT_FALSE(s);
}

// imgwrite's stream runs 792 cells over its own start: at the nominal speed
// the track it leaves is the revolution laid from its 793rd cell on, which
// is the track laid a revolution long.
TEST(ThirteenSectorTrack, AStreamLeavesTheTrackThatARevolutionLays) {
    const std::vector<uint8_t> image = pattern(formats::kThirteenImageBytes, 9);
    const formats::TrackBits revolution =
        formats::thirteenSectorTrack(3, record(image, 3), formats::kRevolutionCells);
    const formats::TrackBits stream = formats::thirteenSectorTrack(3, record(image, 3), 6349 * 8);
    ASSERT_EQ(stream.size(), 6349u * 8);
    const uint32_t over = stream.size() - formats::kRevolutionCells;
    for (uint32_t i = 0; i < formats::kRevolutionCells; ++i)
        ASSERT_EQ(stream.get(over + i), revolution.get(i)) << i;
    // The cells it runs over are sync: nothing of a field is lost.
    for (uint32_t i = 0; i < over; i += formats::kThirteenSyncCells)
        EXPECT_EQ(stream.get(i + 8), false) << i;
}

TEST(ThirteenSectorTrack, ASixteenSectorTrackTellsItsCode) {
    const std::vector<uint8_t> image = pattern(formats::kTrackRecordBytes, 2);
    const formats::TrackBits bits =
        formats::encodeStandardTrack(4, std::span(image).first<formats::kTrackRecordBytes>());
    EXPECT_EQ(formats::trackEncoding(bits), Encoding::SixAndTwo);
    for (const auto& s : formats::decodeThirteenSectors(bits, 4)) EXPECT_FALSE(s);
    EXPECT_EQ(formats::trackEncoding(formats::TrackBits(50000)), Encoding::SixAndTwo);
}

class ThirteenSectorImage : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("lork_d13_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(ThirteenSectorImage, IsKnownByItsNameAndItsSize) {
    EXPECT_EQ(formats::imageFormatOf("master.D13"), formats::ImageFormat::ThirteenSectors);
    EXPECT_EQ(formats::sectorsPerTrack(formats::ImageFormat::ThirteenSectors), 13);
    EXPECT_FALSE(formats::holdsTracks(formats::ImageFormat::ThirteenSectors));
    struct Case {
        formats::ImageFormat byName;
        uint64_t size;
        formats::ImageFormat taken;
    };
    const Case cases[] = {
        {formats::ImageFormat::DosOrder, 116480, formats::ImageFormat::ThirteenSectors},
        {formats::ImageFormat::DosOrder, 143360, formats::ImageFormat::DosOrder},
        {formats::ImageFormat::DosOrder, 116481, formats::ImageFormat::DosOrder},
        {formats::ImageFormat::ProdosOrder, 116480, formats::ImageFormat::ProdosOrder},
        {formats::ImageFormat::Nib, 116480, formats::ImageFormat::Nib},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formats::sizedImageFormat(c.byName, c.size), c.taken) << c.size;

    const std::vector<uint8_t> image = pattern(formats::kThirteenImageBytes, 13);
    pc::PosixFileSystem files;
    for (const char* name : {"a.d13", "a.dsk", "a.img"}) {
        formats::ProgramImage read;
        pc::FileStatus status;
        ASSERT_TRUE(formats::readProgramImage(files, write(name, image), read, status))
            << name << ": " << status.reason;
        EXPECT_EQ(read.format, formats::ImageFormat::ThirteenSectors) << name;
        EXPECT_EQ(read.sectorsPerTrack, 13);
        EXPECT_EQ(read.takenBySize, std::string(name) != "a.d13") << name;
        EXPECT_EQ(read.sectors, image) << name;
    }
    // A .d13 of another size is no .d13: a damaged image, error 100.
    for (size_t size : {formats::kThirteenImageBytes - 1, formats::kThirteenImageBytes + 256}) {
        formats::ProgramImage read;
        pc::FileStatus status;
        std::vector<uint8_t> cut = image;
        cut.resize(size);
        EXPECT_FALSE(formats::readProgramImage(files, write("b.d13", cut), read, status));
        EXPECT_EQ(status.code, 100);
        EXPECT_TRUE(status.reason.starts_with(std::to_string(size) +
                                              " bytes, a .d13 image holds 116480 (known sizes: "))
            << status.reason;
    }
}

TEST_F(ThirteenSectorImage, TheSimulatorLoadsAndSavesIt) {
    const std::vector<uint8_t> image = pattern(formats::kThirteenImageBytes, 21);
    std::string error;
    std::vector<std::string> warnings;
    const auto loaded = formats::loadDiskette(write("m.d13", image), error, &warnings);
    ASSERT_TRUE(loaded) << error;
    EXPECT_TRUE(warnings.empty());
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        EXPECT_EQ(formats::trackEncoding(loaded->at(4 * t)->bits), Encoding::FiveAndThree);
    EXPECT_EQ(formats::encodeImage(*loaded, formats::ImageFormat::ThirteenSectors, warnings),
              image);
    EXPECT_TRUE(warnings.empty());

    // A .dsk of a .d13's size is taken as one, and said so.
    const auto asDsk = formats::loadDiskette(write("m.dsk", image), error, &warnings);
    ASSERT_TRUE(asDsk) << error;
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "116480 bytes, the size of a 13-sector image: taken as .d13"});
    warnings.clear();

    // Saved in the other types, its tracks stay 13-sector ones; as a
    // 16-sector image nothing of it reads.
    for (auto format : {formats::ImageFormat::Woz, formats::ImageFormat::Nib}) {
        const std::string path = write(format == formats::ImageFormat::Woz ? "s.woz" : "s.nib",
                                       formats::encodeImage(*loaded, format, warnings));
        const auto again = formats::loadDiskette(path, error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(formats::encodeImage(*again, formats::ImageFormat::ThirteenSectors, warnings),
                  image)
            << path;
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const std::vector<uint8_t> dsk =
        formats::encodeImage(*loaded, formats::ImageFormat::DosOrder, warnings);
    EXPECT_EQ(std::count(dsk.begin(), dsk.end(), formats::kUnreadableFill),
              static_cast<long>(dsk.size()));
    EXPECT_EQ(warnings.size(), 35u * 16);

    // And a 16-sector diskette saved as .d13 holds nothing but the fill.
    warnings.clear();
    const std::vector<uint8_t> dosImage = pattern(formats::kSectorImageBytes, 4);
    const formats::Diskette sixteen =
        formats::dosImageToDiskette(std::span(dosImage).first<formats::kSectorImageBytes>());
    const std::vector<uint8_t> d13 =
        formats::encodeImage(sixteen, formats::ImageFormat::ThirteenSectors, warnings);
    EXPECT_EQ(std::count(d13.begin(), d13.end(), formats::kUnreadableFill),
              static_cast<long>(formats::kThirteenImageBytes));
    EXPECT_EQ(warnings.size(), 35u * 13);
}

}  // namespace
