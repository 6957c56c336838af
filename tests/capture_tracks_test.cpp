// Raw captures as tracks: the intact sector reads in a capture's bytes, the
// revolution found where the stream repeats itself, the best capture of
// each track, and the diskette built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "formats/CaptureTracks.h"
#include "formats/Gcr.h"
#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "formats/SectorVote.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"
#include "tests/CaptureFiles.h"
#include "tests/ProgramRun.h"

namespace {

using formats::SectorRead;

std::array<uint8_t, 256> sectorOf(uint8_t seed) {
    std::array<uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return s;
}

// Disk bytes as a sequencer reads them off a track written by `write`.
std::vector<uint8_t> streamOf(const std::function<void(formats::TrackWriter&)>& write) {
    formats::TrackWriter w;
    write(w);
    std::vector<uint8_t> out;
    for (const auto& b : formats::readBytes(w.bits(), 0, w.bits().size())) out.push_back(b.value);
    return out;
}

formats::Diskette patternDisk(uint32_t seed) {
    const auto image = test::patternImage(seed);
    return formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
}

// The bytes one revolution of a recorded track holds once the sequencer
// reads in step with it.
size_t bytesPerRevolution(const formats::TrackBits& bits) {
    const auto bytes = formats::readBytes(bits, 0, 3 * bits.size());
    return std::count_if(bytes.begin(), bytes.end(), [&](const formats::ReadByte& b) {
        return b.offset >= bits.size() && b.offset < 2 * bits.size();
    });
}

TEST(CaptureReads, IntactSectorsAreFoundWithTheirPlaceAndContent) {
    const auto good = sectorOf(1), other = sectorOf(2);
    const std::vector<uint8_t> s = streamOf([&](formats::TrackWriter& w) {
        w.sync(10);
        w.addressField(254, 7, 3);
        w.sync(5);
        w.dataField(good);
        w.sync(10);
        w.addressField(254, 6, 4);  // another track: still a read, the caller judges
        w.sync(5);
        w.dataField(other);
        w.sync(10);
    });
    const std::vector<SectorRead> reads = formats::findSectorReads(s);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].track, 7);
    EXPECT_EQ(reads[0].sector, 3);
    EXPECT_EQ(reads[0].volume, 254);
    EXPECT_EQ(formats::sectorData(s, reads[0]), good);
    // From the address prologue to the data field's checksum byte.
    EXPECT_EQ(s[reads[0].begin], 0xD5);
    EXPECT_EQ(s[reads[0].begin + 2], 0x96);
    EXPECT_EQ(s[reads[0].end], 0xDE);
    EXPECT_EQ(reads[1].track, 6);
    EXPECT_EQ(formats::sectorData(s, reads[1]), other);
}

TEST(CaptureReads, FieldsThatDoNotReadWholeAreNotReads) {
    const auto data = sectorOf(3);
    struct Case {
        const char* what;
        std::function<void(formats::TrackWriter&)> write;
    };
    const Case cases[] = {
        {"address checksum wrong",
         [&](formats::TrackWriter& w) {
             for (uint8_t b : formats::kAddressPrologue) w.byte(b);
             for (uint8_t v : {254, 7, 3, 254 ^ 7 ^ 3 ^ 1})
                 for (uint8_t b : formats::encodeFourAndFour(v)) w.byte(b);
             w.sync(5);
             w.dataField(data);
         }},
        {"sector 16",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 16);
             w.sync(5);
             w.dataField(data);
         }},
        {"data field past the search window",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 3);
             w.sync(formats::kDataFieldSearchBytes);
             w.dataField(data);
         }},
        {"another address field before the data field",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 3);
             w.sync(2);
             for (uint8_t b : formats::kAddressPrologue) w.byte(b);
             w.sync(2);
             w.dataField(data);
         }},
        {"data checksum wrong",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 3);
             w.sync(5);
             for (uint8_t b : formats::kDataPrologue) w.byte(b);
             auto field = formats::encodeDataField(data);
             field[100] = field[100] == 0x96 ? 0x97 : 0x96;
             for (uint8_t b : field) w.byte(b);
         }},
        {"a byte outside the 6-and-2 code",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 3);
             w.sync(5);
             for (uint8_t b : formats::kDataPrologue) w.byte(b);
             auto field = formats::encodeDataField(data);
             field[5] = 0xAA;
             for (uint8_t b : field) w.byte(b);
         }},
        {"stream ends inside the data field",
         [&](formats::TrackWriter& w) {
             w.addressField(254, 7, 3);
             w.sync(5);
             for (uint8_t b : formats::kDataPrologue) w.byte(b);
             const auto field = formats::encodeDataField(data);
             for (int i = 0; i < 342; ++i) w.byte(field[i]);
         }},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> s = streamOf([&](formats::TrackWriter& w) {
            w.sync(8);
            c.write(w);
        });
        EXPECT_TRUE(formats::findSectorReads(s).empty()) << c.what;
    }
}

TEST(CaptureStream, EndByteIsNotADiskByte) {
    const std::vector<uint8_t> normal = {0xFF, 0xD5, 0x27};
    const std::vector<uint8_t> cut = {0xFF, 0xD5, 0x96};
    EXPECT_EQ(formats::captureStream(normal).size(), 2u);
    EXPECT_EQ(formats::captureStream(cut).size(), 3u);
    EXPECT_TRUE(formats::captureStream(std::vector<uint8_t>{0x4D}).empty());

    struct Case {
        uint8_t position;
        int track;
    };
    for (const Case& c : {Case{0, 0}, Case{14, 7}, Case{68, 34}, Case{13, -1}, Case{70, -1}}) {
        formats::tBlockDesc d;
        d.Track = c.position;
        EXPECT_EQ(formats::captureTrack(d), c.track) << int{c.position};
    }
}

// A capture of a clean track goes round once in exactly the bytes the
// track holds, and its bits read back every sector.
TEST(CaptureRevolution, CleanCaptureRepeatsAfterOneRevolution) {
    test::SimRig rig("", 12 * 3600 * int64_t{1000000}, patternDisk(5));
    const auto captures = test::captureTracks(rig, 9, 9, 3);
    const formats::Track& source = *rig.disk.at(36);
    const auto expected = formats::decodeSectors(source.bits, 9);
    for (const test::Capture& c : captures) {
        const auto stream = formats::captureStream(c.bytes);
        const auto reads = formats::findSectorReads(stream);
        const auto found = formats::findRevolution(stream, reads, 9);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->revolution.length, bytesPerRevolution(source.bits));
        EXPECT_DOUBLE_EQ(found->revolution.agreement, 1.0);
        EXPECT_EQ(found->intact, 16);
        const formats::TrackBits bits = formats::revolutionBits(stream, found->revolution);
        // The self-sync cells come back: the track is as long as it was
        // recorded, give or take the FF FF pairs inside data fields.
        EXPECT_NEAR(static_cast<double>(bits.size()), source.bits.size(),
                    0.01 * source.bits.size());
        EXPECT_EQ(formats::decodeSectors(bits, 9), expected);
    }
}

TEST(CaptureRevolution, NoRevolutionInStreamsThatDoNotRepeat) {
    test::SimRig rig("blank 4\nraw-length 2 5000\n", 12 * 3600 * int64_t{1000000}, patternDisk(6));
    const auto noise = test::captureTracks(rig, 4, 4, 1);
    const auto shortOne = test::captureTracks(rig, 5, 5, 1);
    for (const auto* c : {&noise[0], &shortOne[0]}) {
        const auto stream = formats::captureStream(c->bytes);
        EXPECT_FALSE(formats::findRevolution(stream, formats::findSectorReads(stream), 4));
    }
    // A track of nothing but self-sync bytes gives no stretch to look for.
    const std::vector<uint8_t> syncs(9000, 0xFF);
    EXPECT_FALSE(formats::findRevolution(syncs, {}, 0));
}

// Empty sectors are all alike, so a track of them nearly repeats itself
// after a few sectors; only a whole revolution brings each address field
// back. A track without address fields goes round all the same.
TEST(CaptureRevolution, AlikeSectorsDoNotMakeAShorterRevolution) {
    const std::array<uint8_t, 256> empty{};
    const std::vector<uint8_t> emptyTrack = streamOf([&](formats::TrackWriter& w) {
        w.sync(40);
        for (uint8_t p = 0; p < 16; ++p) {
            w.addressField(254, 17, p);
            w.sync(6);
            w.dataField(empty);
            w.sync(16);
        }
    });
    uint32_t x = 99;
    const std::vector<uint8_t> oddTrack = streamOf([&](formats::TrackWriter& w) {
        for (int i = 0; i < 6000; ++i) {
            x = x * 1664525u + 1013904223u;
            w.byte(formats::kSixAndTwoWrite[x >> 26]);
        }
    });
    struct Case {
        const char* what;
        const std::vector<uint8_t>* track;
        double turns;
        bool found;
    };
    const Case cases[] = {
        {"empty sectors, a revolution and a half", &emptyTrack, 1.5, true},
        {"empty sectors, a little over a revolution", &emptyTrack, 1.05, true},
        {"empty sectors, nine tenths of a revolution", &emptyTrack, 0.9, false},
        {"no address fields, a revolution and a half", &oddTrack, 1.5, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t>& t = *c.track;
        std::vector<uint8_t> s;
        while (s.size() < c.turns * t.size()) s.push_back(t[s.size() % t.size()]);
        const auto found = formats::findRevolution(s, formats::findSectorReads(s), 17);
        ASSERT_EQ(found.has_value(), c.found) << c.what;
        if (found) {
            EXPECT_EQ(found->revolution.length, t.size()) << c.what;
        }
    }
}

// Address fields that are all alike (D5 AA 96 and eight FF, at uneven gaps
// in the self-sync stretches of a real track) meet each other at hundreds of
// lengths, more than are ever fitted; the track's own sectors still bring
// the revolution round at the track's length.
TEST(CaptureRevolution, HundredsOfAlikeAddressFieldsDoNotHideTheRevolution) {
    uint32_t x = 5;
    const std::vector<uint8_t> track = streamOf([&](formats::TrackWriter& w) {
        for (uint8_t p = 0; p < 16; ++p) {
            for (int k = 0; k < 3; ++k) {
                x = x * 1664525u + 1013904223u;
                w.sync(static_cast<int>(x >> 29));
                for (uint8_t b : formats::kAddressPrologue) w.byte(b);
                for (int i = 0; i < 8; ++i) w.byte(0xFF);
            }
            w.sync(8);
            w.addressField(254, 3, p);
            w.sync(6);
            w.dataField(sectorOf(p));
            w.sync(8);
        }
    });
    std::vector<uint8_t> s = track;
    s.insert(s.end(), track.begin(), track.begin() + static_cast<std::ptrdiff_t>(track.size() / 2));
    const auto found = formats::findRevolution(s, formats::findSectorReads(s), 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->revolution.length, track.size());
    EXPECT_EQ(found->intact, 16);
    EXPECT_DOUBLE_EQ(found->revolution.agreement, 1.0);
}

// A weak sector that read wrong in one of its two passes under the head
// within a capture: the revolution is taken where it read right.
TEST(CaptureRevolution, StartIsChosenToHoldTheSectorsThatReadIntact) {
    const std::vector<uint8_t> track = streamOf([&](formats::TrackWriter& w) {
        w.sync(40);
        for (uint8_t p = 0; p < 16; ++p) {
            w.addressField(254, 2, p);
            w.sync(6);
            w.dataField(sectorOf(p));
            w.sync(14);
        }
    });
    // One and a half revolutions, the sector 5 data field spoilt in the
    // first pass; the second pass comes after the stream's half-way mark.
    std::vector<uint8_t> s = track;
    s.insert(s.end(), track.begin(), track.begin() + static_cast<std::ptrdiff_t>(track.size() / 2));
    const auto clean = formats::findSectorReads(track);
    const auto five =
        std::find_if(clean.begin(), clean.end(), [](const SectorRead& r) { return r.sector == 5; });
    ASSERT_NE(five, clean.end());
    s[five->begin + 100] = 0x96 == s[five->begin + 100] ? 0x97 : 0x96;

    const auto reads = formats::findSectorReads(s);
    const auto found = formats::findRevolution(s, reads, 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->revolution.length, track.size());
    EXPECT_EQ(found->intact, 16);
    EXPECT_GT(found->revolution.start, five->begin);
    EXPECT_LT(found->revolution.agreement, 1.0);
    const auto bits = formats::revolutionBits(s, found->revolution);
    const auto sectors = formats::decodeSectors(bits, 2);
    for (int p = 0; p < 16; ++p) {
        EXPECT_TRUE(sectors.intact(p)) << p;
        EXPECT_EQ(sectors.data(p), sectorOf(static_cast<uint8_t>(p))) << p;
    }
}

// Blocks for bestCaptures: a track and offset, and a stream that is a
// revolution and a half of a track whose sectors `intact` read whole.
struct Made {
    uint8_t position;
    int8_t offset;
    uint16_t intact;  // bit p: physical sector p written intact
    bool noisy = false;
    int wrong = -1;  // a physical sector written intact with another content
};

std::vector<uint8_t> madeStream(const Made& m) {
    const std::vector<uint8_t> track = streamOf([&](formats::TrackWriter& w) {
        w.sync(40);
        for (uint8_t p = 0; p < 16; ++p) {
            w.addressField(254, static_cast<uint8_t>(m.position / 2), p);
            w.sync(6);
            auto field = formats::encodeDataField(
                sectorOf(p == m.wrong ? static_cast<uint8_t>(p ^ 0x80) : p));
            if (!(m.intact >> p & 1)) field[7] = field[7] == 0x96 ? 0x97 : 0x96;
            for (uint8_t b : formats::kDataPrologue) w.byte(b);
            for (uint8_t b : field) w.byte(b);
            w.sync(14);
        }
    });
    std::vector<uint8_t> s = track;
    s.insert(s.end(), track.begin(), track.begin() + static_cast<std::ptrdiff_t>(track.size() / 2));
    // A stray byte in the repeated part: the revolution repeats less faithfully.
    if (m.noisy) s[track.size() + 30] ^= 0x01;
    s.push_back(0x27);
    return s;
}

TEST(BestCaptures, ConfirmedThenIntactSectorsThenNearestTheCentreThenTheCleanestThenTheFirst) {
    struct Case {
        const char* what;
        std::vector<Made> blocks;
        int chosen;  // index of the block track 3 is built from, -1: none
    };
    const Case cases[] = {
        {"more intact sectors win over the centre", {{6, 0, 0x7FFF}, {6, 2, 0xFFFF}}, 1},
        {"a read the vote overrules does not count",
         {{6, 0, 0xFFFF, false, 5}, {6, 2, 0xFFFF}, {6, 3, 0x0020}},
         1},
        {"a tie goes to the smaller offset", {{6, -3, 0xFFFF}, {6, 1, 0xFFFF}}, 1},
        {"negative and positive offsets alike", {{6, -1, 0xFFFF}, {6, 1, 0xFFFF}}, 0},
        {"then the cleaner repeat", {{6, 0, 0xFFFF, true}, {6, 0, 0xFFFF}}, 1},
        {"then the first in the file", {{6, 0, 0xFFFF}, {6, 0, 0xFFFF}}, 0},
        {"captures of other tracks do not count", {{8, 0, 0xFFFF}, {6, 0, 0x0001}}, 1},
        {"a half-track position is no track", {{7, 0, 0xFFFF}}, -1},
        {"no intact sector still goes round once", {{6, 0, 0x0000}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> streams;
        std::vector<formats::CaptureBlock> blocks;
        for (const Made& m : c.blocks) streams.push_back(madeStream(m));
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            formats::tBlockDesc d{c.blocks[i].position, formats::blockAttr(3, c.blocks[i].offset),
                                  static_cast<uint16_t>(streams[i].size()), 0};
            blocks.push_back({i + 1, d, streams[i]});
        }
        const auto uses = formats::analyseCaptures(blocks);
        const auto best = formats::bestCaptures(uses, blocks);
        if (c.chosen < 0) {
            EXPECT_EQ(best[3], nullptr) << c.what;
        } else {
            ASSERT_NE(best[3], nullptr) << c.what;
            EXPECT_EQ(best[3]->block, static_cast<size_t>(c.chosen)) << c.what;
        }
    }
}

// Blocks of track 3 made by madeStream, as analyseCaptures takes them.
std::vector<formats::CaptureBlock> blocksOf(const std::vector<std::vector<uint8_t>>& streams) {
    std::vector<formats::CaptureBlock> blocks;
    for (size_t i = 0; i < streams.size(); ++i)
        blocks.push_back(
            {i + 1,
             {6, formats::blockAttr(3, 0), static_cast<uint16_t>(streams[i].size()), 0},
             streams[i]});
    return blocks;
}

TEST(CaptureAnalysis, ReadsAloneLeaveTheRevolutionsOut) {
    const std::vector<std::vector<uint8_t>> streams = {madeStream({6, 0, 0xFFFF}),
                                                       madeStream({6, 0, 0x00FF})};
    const auto blocks = blocksOf(streams);
    const auto reads = formats::analyseCaptures(blocks, formats::CaptureAnalysis::Reads);
    const auto both = formats::analyseCaptures(blocks);
    ASSERT_EQ(reads.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(reads[i].revolution) << i;
        EXPECT_TRUE(both[i].revolution) << i;
        ASSERT_EQ(reads[i].reads.size(), both[i].reads.size()) << i;
        for (size_t r = 0; r < reads[i].reads.size(); ++r)
            EXPECT_EQ(reads[i].reads[r].begin, both[i].reads[r].begin);
    }
    EXPECT_GT(reads[0].reads.size(), reads[1].reads.size());
}

// Each use says how its block ended, as the block's last byte does: the
// two end bytes the bridge sends, any other byte without bit 7, and none.
TEST(CaptureAnalysis, EachUseTakesItsBlocksEnd) {
    struct Case {
        uint8_t last;
        formats::BlockEnd end;
    };
    const Case cases[] = {{0x27, formats::BlockEnd::Normal},
                          {0x4D, formats::BlockEnd::Overrun},
                          {0x11, formats::BlockEnd::ProtocolFault},
                          {0xFF, formats::BlockEnd::Cut}};
    std::vector<std::vector<uint8_t>> bytes;
    for (const Case& c : cases) bytes.push_back({0xFF, 0xD5, 0xAA, 0x96, c.last});
    std::vector<formats::CaptureBlock> blocks;
    for (size_t i = 0; i < bytes.size(); ++i)
        blocks.push_back({i + 1, {6, 0, static_cast<uint16_t>(bytes[i].size()), 0}, bytes[i]});
    const auto uses = formats::analyseCaptures(blocks, formats::CaptureAnalysis::Reads);
    ASSERT_EQ(uses.size(), std::size(cases));
    for (size_t i = 0; i < uses.size(); ++i)
        EXPECT_EQ(uses[i].end, cases[i].end) << int{cases[i].last};
}

// The 6-and-2 code leaves the top two bits of its first two auxiliary
// values unused (they would carry bytes 256 and 257), so two data fields
// whose disk bytes differ there hold the same sector: one content for the
// vote, and a read that confirms it.
TEST(CaptureVote, FieldsThatDifferOnlyInUnusedBitsAreOneContent) {
    std::vector<std::vector<uint8_t>> streams = {madeStream({6, 0, 0xFFFF}),
                                                 madeStream({6, 0, 0xFFFF})};
    // The values at field bytes 85 and 86 both XORed with 0x30: the running
    // value in between, the auxiliary value of bytes 84 and 85 (and no
    // third), changes in its top bits; the rest and the checksum do not.
    std::vector<uint8_t>& changed = streams[0];
    int fieldsChanged = 0;
    for (const SectorRead& r : formats::findSectorReads(formats::captureStream(changed))) {
        if (r.sector != 5) continue;
        const size_t field = r.end - formats::kDataFieldBytes;
        for (size_t k : {field + 85, field + 86})
            changed[k] = formats::kSixAndTwoWrite[formats::kSixAndTwoRead[changed[k]] ^ 0x30];
        ++fieldsChanged;
    }
    ASSERT_GT(fieldsChanged, 0);
    const auto blocks = blocksOf(streams);
    const auto uses = formats::analyseCaptures(blocks);
    ASSERT_EQ(uses[0].reads.size(), uses[1].reads.size());
    const formats::DiskDecision votes = formats::decideSectors(uses);
    const formats::SectorDecision& five = votes[3].sectors[formats::kDosLogicalOfPhysical[5]];
    EXPECT_EQ(five.kind, formats::SectorDecision::Kind::Unanimous);
    EXPECT_EQ(five.contents, 1);
    EXPECT_EQ(five.reads, 2 * fieldsChanged);
    EXPECT_EQ(five.data, sectorOf(5));
    for (const auto& use : uses) EXPECT_EQ(formats::confirmedSectors(use, votes[3]), 16);
}

// The simulator's loader takes a capture image by its signature, whatever
// the file is called, and builds each track from its best capture.
TEST(CaptureDiskette, LoaderBuildsTheDisketteFromTheBestCaptures) {
    const auto image = test::patternImage(11);
    const auto disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
    // Every other capture is nudged off the centre, where a track recorded on
    // it reads as noise; the weak sector reads right in at least one of the
    // three captures at the centre all but once in a hundred seeds.
    test::SimRig rig("weak 2 4 0.8\nblank 30\n", 12 * 3600 * int64_t{1000000}, disk);
    const auto captures = test::captureTracks(rig, 0, 34, 5, true);
    test::Scratch dir;
    dir.write("disk.dat", test::captureImage(captures));

    std::string error;
    const auto loaded = formats::loadDiskette(dir.path("disk.dat"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->at(4 * 30), nullptr);  // nothing repeats on a blank track
    std::vector<std::string> warnings;
    const auto back = formats::disketteToDosImage(*loaded, warnings);
    for (int t = 0; t < 35; ++t) {
        if (t == 30) continue;
        for (int s = 0; s < 16; ++s) {
            const size_t at = (t * 16 + s) * 256;
            EXPECT_TRUE(std::equal(image.begin() + at, image.begin() + at + 256, back.begin() + at))
                << "track " << t << " sector " << s;
        }
    }
}

TEST(CaptureDiskette, LoaderNamesACaptureImageThatEndsBeforeItsTable) {
    test::Scratch dir;
    auto file = test::captureImage({});
    file.resize(1000);
    dir.write("short.woz", file);
    std::string error;
    EXPECT_FALSE(formats::loadDiskette(dir.path("short.woz"), error));
    EXPECT_NE(error.find("ends before its table"), std::string::npos) << error;
    // A file that only shares the extension is still a WOZ file to the loader.
    dir.write("empty.woz", {});
    EXPECT_FALSE(formats::loadDiskette(dir.path("empty.woz"), error));
    EXPECT_NE(error.find("WOZ"), std::string::npos) << error;
}

}  // namespace
