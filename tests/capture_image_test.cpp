// The capture image format: signature field, descriptors, the table, the fill
// report's arithmetic and the reader of a whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"

namespace {

using formats::tBlockDesc;

// Checks the capture image format from its smallest parts up to a whole file. The first tests
// compare the signature, descriptors and table with bytes and offsets written out by hand, then
// come the fill percentage and the meaning of a block's last byte. The last tests build files in
// memory with FileBuilder, which appends blocks and records each in its table, and pass them to
// readCaptureFile.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(CaptureImage, SignatureFieldAndItsCheck) {
    const formats::CaptureSignature field = formats::captureSignature();
    // The field is a length byte, the 17 characters of the text and zeros up to 32 bytes.
    std::vector<uint8_t> expected = {17};
    for (uint8_t b : bytesOf("QOR 140 Signature")) expected.push_back(b);
    expected.resize(32, 0);
    EXPECT_EQ(std::vector<uint8_t>(field.begin(), field.end()), expected);
    // The blocks begin after the 32-byte signature and 5250 descriptors of 8 bytes: 32 + 42000 =
    // 42032.
    EXPECT_EQ(formats::kCaptureBlocksOffset, 42032u);

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool matches;
    };
    // Only the length byte and the text, offsets 0 to 17, decide a match. Changes at 18 and 31
    // fall in the padding and must be accepted, while a change of case within the text must not.
    const Case cases[] = {
        {"as written", 0, 17, true},
        {"anything after the text", 18, 0xA5, true},
        {"the last byte of the field", 31, 0xFF, true},
        {"length 16", 0, 16, false},
        {"length 18", 0, 18, false},
        {"lower case q", 1, 'q', false},
        {"the last text byte", 17, 'E', false},
    };
    for (const auto& c : cases) {
        formats::CaptureSignature f = field;
        f[c.at] = c.value;
        EXPECT_EQ(formats::captureSignatureMatches(f), c.matches) << c.what;
    }
}

TEST(CaptureImage, DescriptorsAreEightLittleEndianBytes) {
    struct Case {
        tBlockDesc desc;
        std::vector<uint8_t> bytes;
    };
    // The bytes are head position, attribute, 16-bit size and 32-bit offset, low byte first. The
    // attribute holds the head offset in its upper four bits as two's complement and the table in
    // its lower four: offset -2 with table 3 gives E and 3, so 0xE3. Size 9319 is 0x2467, stored
    // as 67 24.
    const Case cases[] = {
        // Track 5, offset -2, table 3.
        {{10, formats::blockAttr(3, -2), 9319, 42032}, {10, 0xE3, 0x67, 0x24, 0x30, 0xA4, 0, 0}},
        // Offset +4, table 0.
        {{68, formats::blockAttr(0, 4), 10000, 0x01020304}, {68, 0x40, 0x10, 0x27, 4, 3, 2, 1}},
        {{0, formats::blockAttr(3, -4), 1, -2}, {0, 0xC3, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto encoded = formats::encodeDescriptor(c.desc);
        EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), c.bytes);
        EXPECT_EQ(formats::decodeDescriptor(encoded), c.desc);
    }
    // Negative offsets must come back with their sign: -4 is stored as the nibble C and must not
    // be read as 12.
    for (int offset = -4; offset <= 4; ++offset) {
        for (uint8_t table : {0, 3}) {
            const uint8_t attr = formats::blockAttr(table, static_cast<int8_t>(offset));
            EXPECT_EQ(formats::attrHeadOffset(attr), offset);
            EXPECT_EQ(formats::attrSeqTable(attr), table);
        }
    }
    EXPECT_EQ(formats::descriptorOffset(1), 32u);
    // Descriptors are numbered from 1, so the last begins at 32 + 5249 * 8 = 42024 and ends
    // exactly where the blocks begin.
    EXPECT_EQ(formats::descriptorOffset(5250) + 8, formats::kCaptureBlocksOffset);
}

TEST(CaptureImage, TableFindsItsFirstFreeDescriptorAndCountsTheUsed) {
    formats::tHeader table;
    EXPECT_EQ(table.firstFree(), 1u);
    EXPECT_EQ(table.usedCount(), 0u);
    // A descriptor is in use when its Size is not 0. With 1, 2 and 4 set, the first free one is 3,
    // yet three are counted, so the two results can't be derived from each other once there is a
    // gap.
    table.desc(1).Size = 5;
    table.desc(2).Size = 7;
    table.desc(4).Size = 1;  // not as trackraw leaves it, but counted all the same
    EXPECT_EQ(table.firstFree(), 3u);
    EXPECT_EQ(table.usedCount(), 3u);
    for (size_t n = 1; n <= formats::kCaptureDescriptors; ++n) table.desc(n).Size = 1;
    // 0 can mean a full table because no descriptor has that number.
    EXPECT_EQ(table.firstFree(), 0u);
    EXPECT_EQ(table.usedCount(), 5250u);

    formats::tHeader some;
    some.desc(1) = {2, 0x03, 9000, 42032};
    // The last descriptor shows that encoding reaches the very end of the table, and its offset is
    // the largest a signed 32-bit field holds.
    some.desc(5250) = {68, 0xF0, 1, 0x7FFFFFFF};
    const auto bytes = some.encode();
    const auto last = formats::encodeDescriptor(some.desc(5250));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), bytes.end() - 8));
    const auto back = formats::tHeader::decode(bytes);
    for (size_t n : {1, 2, 5249, 5250}) EXPECT_EQ(back.desc(n), some.desc(n)) << n;
}

TEST(CaptureImage, FillPercentDividesBy5249AndRounds) {
    struct Case {
        size_t used;
        long percent;
    };
    // The cases sit on both sides of the rounding points: 26 of 5249 is 0.495 percent and gives 0,
    // 27 is 0.514 and gives 1. A full table of 5250 comes to 100.02 and still gives 100.
    const Case cases[] = {
        {0, 0},     {26, 0},     {27, 1},     {52, 1},     {2625, 50},
        {5196, 99}, {5223, 100}, {5249, 100}, {5250, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::fillPercent(c.used), c.percent) << c.used;
}

TEST(CaptureImage, TheLastByteOfABlockTellsHowItsStreamEnded) {
    using formats::BlockEnd;
    // 0x27 and 0x4D are the two end codes with a meaning of their own. The other values below 0x80
    // tried here count as a protocol fault, while a last byte with its top bit set, or no byte at
    // all, means the stream was cut before an end code came.
    const struct {
        std::vector<uint8_t> block;
        BlockEnd end;
    } cases[] = {
        {{0x27}, BlockEnd::Normal},
        {{0xD5, 0xAA, 0x27}, BlockEnd::Normal},
        {{0xFF, 0x4D}, BlockEnd::Overrun},
        {{0xFF, 0x00}, BlockEnd::ProtocolFault},
        {{0xFF, 0x7F}, BlockEnd::ProtocolFault},
        {{0x96, 0x80}, BlockEnd::Cut},
        {{}, BlockEnd::Cut},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::blockEnd(c.block), c.end);
}

// A file as trackraw lays it out: signature, table, then the blocks.
struct FileBuilder {
    std::vector<uint8_t> bytes;
    formats::tHeader table;
    size_t next = 1;

    FileBuilder() {
        const auto sig = formats::captureSignature();
        bytes.assign(sig.begin(), sig.end());
        // The table's space stays zero here; file() fills it in, so `bytes` alone is not yet a
        // valid image with blocks.
        bytes.resize(formats::kCaptureBlocksOffset, 0);
    }
    void block(uint8_t track, std::vector<uint8_t> data) {
        // The offset is the file's length before the data is appended, so the descriptor must be
        // written first. The size is cut to 16 bits, so data must stay below 65536 bytes.
        table.desc(next++) = {track, 0x03, static_cast<uint16_t>(data.size()),
                              static_cast<int32_t>(bytes.size())};
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> file() const {
        std::vector<uint8_t> out = bytes;
        const auto t = table.encode();
        std::copy(t.begin(), t.end(), out.begin() + formats::kCaptureTableOffset);
        return out;
    }
};

// A file held in memory is read the same way as one read piece by piece.
TEST(CaptureImage, FileInMemoryListsItsBlocksInDescriptorOrder) {
    FileBuilder b;
    b.block(0, {0xD5, 0x27});
    b.bytes.insert(b.bytes.end(), {0xEE, 0xEE, 0xEE});  // bytes no descriptor lists
    b.block(68, std::vector<uint8_t>(10000, 0x96));
    b.block(2, {0x4D});
    const auto file = b.file();
    formats::CaptureFile contents;
    ASSERT_EQ(formats::readCaptureFile(file, contents), formats::CaptureFileStatus::Ok);
    EXPECT_TRUE(contents.check.skipped.empty());
    ASSERT_EQ(contents.check.unlisted.size(), 1u);
    // The first block takes 42032 and 42033, so the three stray bytes run from 42034 up to, but
    // not including, 42037, where the second block begins.
    EXPECT_EQ(contents.check.unlisted[0].begin, 42032u + 2);
    EXPECT_EQ(contents.check.unlisted[0].end, 42032u + 2 + 3);
    ASSERT_EQ(contents.blocks.size(), 3u);
    const std::vector<uint8_t> first(contents.blocks[0].bytes.begin(),
                                     contents.blocks[0].bytes.end());
    EXPECT_EQ(first, (std::vector<uint8_t>{0xD5, 0x27}));
    EXPECT_EQ(contents.blocks[1].number, 2u);
    EXPECT_EQ(contents.blocks[1].desc.Offs, 42032 + 2 + 3);
    EXPECT_EQ(contents.blocks[1].bytes.size(), 10000u);
    EXPECT_EQ(contents.blocks[2].bytes[0], 0x4D);
}

TEST(CaptureImage, FileInMemoryThatIsNotACaptureImageIsRefused) {
    FileBuilder b;
    // With no blocks added this is exactly header and table, so dropping one byte already cuts the
    // table short.
    const auto good = b.file();
    using Status = formats::CaptureFileStatus;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        Status status;
    };
    std::vector<uint8_t> wrongCase = good;
    wrongCase[1] = 'q';
    // A file too short for the signature counts as cut off when what it has agrees with the
    // signature; an empty one is not a capture image at all.
    const Case cases[] = {
        {"empty", {}, Status::NotCaptureImage},
        {"shorter than the signature", std::vector<uint8_t>(good.begin(), good.begin() + 31),
         Status::EndsBeforeTable},
        {"shorter than the table", std::vector<uint8_t>(good.begin(), good.end() - 1),
         Status::EndsBeforeTable},
        {"another signature", wrongCase, Status::NotCaptureImage},
        {"an empty table", good, Status::Ok},
    };
    for (const auto& c : cases) {
        formats::CaptureFile contents;
        EXPECT_EQ(formats::readCaptureFile(c.file, contents), c.status) << c.what;
        EXPECT_TRUE(contents.blocks.empty()) << c.what;
    }
}

}  // namespace
