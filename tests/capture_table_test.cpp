// The checks a capture image's table is held to before its blocks are read,
// and the reader that reads a file through its table.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/CaptureImage.h"
#include "tests/CaptureFiles.h"

namespace {

using formats::DescriptorFault;
using formats::tBlockDesc;

// Holds checkCaptureTable and readCaptureFile to their rules for tables that are damaged, have
// gaps or leave bytes unaccounted for. The table tests fill descriptors by hand, pass a file size
// and compare the usable, skipped and unlisted results, with no file behind them. The reader tests
// build whole images and read them through MemoryReader, which counts the bytes delivered and can
// fail at a chosen offset. Block positions are written relative to this constant, the first byte
// after the table.
constexpr int32_t kBlocks = static_cast<int32_t>(formats::kCaptureBlocksOffset);

// A comparable and printable copy of one skipped entry, so whole lists can be checked with one
// EXPECT_EQ and a failure shows their contents. `other` is the number of the descriptor
// overlapped, and 0 for faults that involve no second one.
struct Skip {
    size_t number;
    DescriptorFault fault;
    size_t other = 0;
    bool operator==(const Skip&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Skip& s) {
        return out << "{" << s.number << ", fault " << static_cast<int>(s.fault) << ", " << s.other
                   << "}";
    }
};

std::vector<Skip> skipsOf(const formats::CaptureTableCheck& check) {
    std::vector<Skip> out;
    for (const auto& s : check.skipped) out.push_back({s.number, s.fault, s.other});
    return out;
}

TEST(CaptureTable, DescriptorsThatCannotBeRightAreSkippedAndTheRestKept) {
    struct Case {
        const char* what;
        std::vector<tBlockDesc> descs;  // descriptors 1 to n
        uint64_t fileSize;
        std::vector<size_t> usable;
        std::vector<Skip> skipped;
    };
    // Limits are tested at their edges: size 10000 passes and 10001 does not, head position 68
    // (track 34) passes and 69 does not. A block may end exactly at the file's end. Overlap is
    // judged only against descriptors already accepted: 6 covers the same bytes as most of 3, but
    // 3 was skipped, so 6 stays usable. Descriptor 3 covers 0 to 100 relative to the blocks and
    // clashes with 1 by the single byte 100; 6 is one byte shorter and does not.
    const Case cases[] = {
        {"blocks one after another",
         {{0, 3, 100, kBlocks}, {2, 3, 200, kBlocks + 100}, {68, 0, 10000, kBlocks + 300}},
         kBlocks + 10300u,
         {1, 2, 3},
         {}},
        {"a block larger than any capture",
         {{0, 3, 10001, kBlocks}, {2, 3, 10, kBlocks}},
         kBlocks + 20000u,
         {2},
         {{1, DescriptorFault::TooLarge}}},
        {"a head position past track 34",
         {{69, 3, 10, kBlocks}, {255, 3, 10, kBlocks + 10}},
         kBlocks + 20u,
         {},
         {{1, DescriptorFault::HeadPosition}, {2, DescriptorFault::HeadPosition}}},
        {"blocks inside the header",
         {{0, 3, 10, kBlocks - 1}, {0, 3, 10, -4}, {0, 3, 10, 0}},
         kBlocks + 20u,
         {},
         {{1, DescriptorFault::InsideHeader},
          {2, DescriptorFault::InsideHeader},
          {3, DescriptorFault::InsideHeader}}},
        {"past the end, also where 32 bits would wrap",
         {{0, 3, 10, kBlocks + 1}, {0, 3, 10000, 0x7FFFFFFF}, {0, 3, 10, kBlocks}},
         kBlocks + 10u,
         {3},
         {{1, DescriptorFault::PastEnd}, {2, DescriptorFault::PastEnd}}},
        {"overlaps: the later descriptor is skipped",
         {{0, 3, 100, kBlocks + 100},
          {0, 3, 100, kBlocks + 150},   // begins inside 1
          {0, 3, 101, kBlocks},         // ends inside 1
          {0, 3, 100, kBlocks + 100},   // the same bytes as 1
          {0, 3, 300, kBlocks + 50},    // holds all of 1
          {0, 3, 100, kBlocks},         // ends where 1 begins: no overlap
          {0, 3, 100, kBlocks + 200}},  // begins where 1 ends
         kBlocks + 400u,
         {1, 6, 7},
         {{2, DescriptorFault::Overlaps, 1},
          {3, DescriptorFault::Overlaps, 1},
          {4, DescriptorFault::Overlaps, 1},
          {5, DescriptorFault::Overlaps, 1}}},
        {"a skipped block claims no bytes",
         {{70, 3, 100, kBlocks}, {0, 3, 100, kBlocks}},
         kBlocks + 100u,
         {2},
         {{1, DescriptorFault::HeadPosition}}},
    };
    for (const Case& c : cases) {
        formats::tHeader table;
        // Descriptor numbers start at 1, so list index 0 goes to descriptor 1, and the expected
        // numbers follow the same count.
        for (size_t i = 0; i < c.descs.size(); ++i) table.desc(i + 1) = c.descs[i];
        const auto check = formats::checkCaptureTable(table, c.fileSize);
        EXPECT_EQ(check.usable, c.usable) << c.what;
        EXPECT_EQ(skipsOf(check), c.skipped) << c.what;
        // Each case fills the table without a hole, so nothing may be reported as following a free
        // descriptor, even where entries are skipped.
        EXPECT_TRUE(check.afterFree.empty()) << c.what;
    }
}

TEST(CaptureTable, GapsInTheTableAndUnlistedBytesAreReported) {
    formats::tHeader table;
    table.desc(1) = {0, 3, 100, kBlocks + 50};
    table.desc(3) = {2, 3, 100, kBlocks + 200};   // after the free descriptor 2
    table.desc(4) = {90, 3, 100, kBlocks + 400};  // skipped, but its bytes are listed
    table.desc(6) = {4, 3, 100, kBlocks + 600};
    const auto check = formats::checkCaptureTable(table, kBlocks + 1000u);
    EXPECT_EQ(check.usable, (std::vector<size_t>{1, 3, 6}));
    // Descriptors 2 and 5 are free. Everything used after the first hole is reported, including 4,
    // which is also skipped: the two reports are independent.
    EXPECT_EQ(check.afterFree, (std::vector<size_t>{3, 4, 6}));
    const uint64_t b = formats::kCaptureBlocksOffset;
    // These are the stretches between the blocks, with the end not included. The stretch from b +
    // 400 to b + 500 is absent: descriptor 4 has a bad head position, but its block lies wholly
    // inside the file and so accounts for its bytes.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{b, b + 50},
                                                                 {b + 150, b + 200},
                                                                 {b + 300, b + 400},
                                                                 {b + 500, b + 600},
                                                                 {b + 700, b + 1000}};
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const auto& u : check.unlisted) got.emplace_back(u.begin, u.end);
    EXPECT_EQ(got, expected);
}

// Where a skipped descriptor says its block lies, partly outside the file or
// with a size too large, the bytes within the file are named with it (the
// first of several that claim them), not taken for leftovers of a run.
TEST(CaptureTable, BytesASkippedDescriptorClaimsAreNamedWithIt) {
    const int32_t b = static_cast<int32_t>(formats::kCaptureBlocksOffset);
    formats::tHeader table;
    table.desc(1) = {0, 3, 100, b};          // listed
    // It begins 50 bytes before the blocks, so 100 of its 150 bytes lie past the header. Those are
    // the bytes of descriptor 1, so nothing is left to name with 2.
    table.desc(2) = {0, 3, 150, b - 50};     // inside the header; its bytes are listed
    table.desc(3) = {2, 3, 100, b + 300};    // listed
    table.desc(4) = {2, 3, 100, b + 950};    // past the end
    table.desc(5) = {2, 3, 20000, b + 420};  // too large, to the end of the file
    const auto check = formats::checkCaptureTable(table, b + 1000u);
    EXPECT_EQ(check.usable, (std::vector<size_t>{1, 3}));
    using Stretch = std::tuple<uint64_t, uint64_t, size_t>;
    const uint64_t u = static_cast<uint64_t>(b);
    // The third value is the skipped descriptor that claims the stretch, or 0 for none. Descriptor
    // 5 would reach b + 20420 and is clipped to the file's end at b + 1000. Both 4 and 5 claim the
    // last 50 bytes, and the lower number gets them, so the stretch is split at b + 950.
    const std::vector<Stretch> expected = {{u + 100, u + 300, 0},
                                           {u + 400, u + 420, 0},
                                           {u + 420, u + 950, 5},
                                           {u + 950, u + 1000, 4}};
    std::vector<Stretch> got;
    for (const auto& s : check.unlisted) got.emplace_back(s.begin, s.end, s.skipped);
    EXPECT_EQ(got, expected);
}

// The reader of a file in memory, counting what it is asked for.
struct MemoryReader {
    // Held by reference, so the file must outlive this object.
    const std::vector<uint8_t>& file;
    uint64_t failAt = UINT64_MAX;  // a read that includes this offset fails
    uint64_t bytesRead = 0;

    formats::CaptureFileReader reader() {
        // The returned function keeps a pointer to this object, which must stay in place while the
        // function is in use; the counter is also read from here afterwards.
        return [this](uint64_t offset, std::span<uint8_t> into) {
            if (offset + into.size() > file.size()) return false;
            // With the default failAt no read can include the offset, so only reads past the end
            // fail.
            if (failAt >= offset && failAt < offset + into.size()) return false;
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                        into.begin());
            // Counted only after a successful copy, so refused reads add nothing.
            bytesRead += into.size();
            return true;
        };
    }
};

TEST(CaptureFileReader, RefusesWhatIsNotACaptureImageOrEndsBeforeItsTable) {
    const std::vector<uint8_t> whole = test::captureImage({});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        formats::CaptureFileStatus status;
    };
    auto first = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
    std::vector<uint8_t> lower = whole;
    lower[1] = 'q';
    // What a short file contains decides its status: a prefix that agrees with the signature, even
    // one byte, is a file that ends too early, while no bytes or wrong ones mean another kind of
    // file.
    const Case cases[] = {
        {"empty", {}, formats::CaptureFileStatus::NotCaptureImage},
        {"text", {'h', 'e', 'l', 'l', 'o'}, formats::CaptureFileStatus::NotCaptureImage},
        {"lower case q", lower, formats::CaptureFileStatus::NotCaptureImage},
        {"the length byte alone", first(1), formats::CaptureFileStatus::EndsBeforeTable},
        {"half the signature", first(9), formats::CaptureFileStatus::EndsBeforeTable},
        {"the signature field", first(32), formats::CaptureFileStatus::EndsBeforeTable},
        {"one byte short of the table", first(42031), formats::CaptureFileStatus::EndsBeforeTable},
        {"an empty table", whole, formats::CaptureFileStatus::Ok},
    };
    for (const Case& c : cases) {
        MemoryReader memory{c.file};
        formats::CaptureFile out;
        EXPECT_EQ(formats::readCaptureFile(c.file.size(), memory.reader(), out), c.status)
            << c.what;
    }
}

TEST(CaptureFileReader, ReadsOnlyTheListedBlocks) {
    std::vector<test::Capture> captures = {
        {0, 0x03, {0xD5, 0xAA, 0x27}},
        {2, 0xE3, std::vector<uint8_t>(500, 0xFF)},
        {4, 0x40, {0x96, 0x4D}},
    };
    captures[1].bytes.back() = 0x00;
    auto file = test::captureImage(captures, 30000);
    // Descriptor 2 pointed past the end: it is skipped and its bytes not read.
    tBlockDesc d2 = test::descriptorOf(file, 2);
    // An offset equal to the file's length is already outside it, so the 500 bytes of block 2
    // can't be read.
    d2.Offs = static_cast<int32_t>(file.size());
    test::putDescriptor(file, 2, d2);

    MemoryReader memory{file};
    formats::CaptureFile out;
    ASSERT_EQ(formats::readCaptureFile(file.size(), memory.reader(), out),
              formats::CaptureFileStatus::Ok);
    EXPECT_TRUE(formats::captureSignatureMatches(out.signature));
    ASSERT_EQ(out.blocks.size(), 2u);
    EXPECT_EQ(out.blocks[0].number, 1u);
    EXPECT_EQ(std::vector<uint8_t>(out.blocks[0].bytes.begin(), out.blocks[0].bytes.end()),
              captures[0].bytes);
    // Blocks keep their descriptor numbers: the second block read is number 3, not 2.
    EXPECT_EQ(out.blocks[1].number, 3u);
    EXPECT_EQ(out.blocks[1].desc.Attr, 0x40);
    EXPECT_EQ(std::vector<uint8_t>(out.blocks[1].bytes.begin(), out.blocks[1].bytes.end()),
              captures[2].bytes);
    // The exact sum shows that header and table are read once and only blocks 1 and 3 after them,
    // with none of the 500 bytes of block 2.
    EXPECT_EQ(memory.bytesRead, formats::kCaptureBlocksOffset + 3 + 2);

    // Moved, the blocks still see their bytes.
    formats::CaptureFile moved = std::move(out);
    // The bytes of a block must stay valid when the CaptureFile that holds them is moved, since
    // callers may pass it on.
    EXPECT_EQ(moved.blocks[1].bytes[0], 0x96);

    // A block that cannot be read is a failed read, not a short capture.
    MemoryReader failing{file, formats::kCaptureBlocksOffset + 1};
    formats::CaptureFile partial;
    EXPECT_EQ(formats::readCaptureFile(file.size(), failing.reader(), partial),
              formats::CaptureFileStatus::ReadFailed);
}

}  // namespace
