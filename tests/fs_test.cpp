// The file view: DOS 3.3 and ProDOS catalogs read from fixtures written byte
// by byte, what unknown sectors do to the files they hit, and hand-made bad
// catalogs that must be named, never followed for ever or out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "fs/Catalog.h"
#include "fs/DiskText.h"
#include "fs/OrderCheck.h"
#include "fs/SectorView.h"
#include "tests/DiskFixtures.h"

namespace {

using fs::FileState;
using fs::Problem;
using fs::SectorRef;
using test::TS;

void fill(std::vector<uint8_t>& image, int track, int sector, uint8_t value = 0xBD,
          int sectorsPerTrack = 16) {
    std::fill_n(image.begin() + (track * sectorsPerTrack + sector) * 256, 256, value);
}

fs::Catalog catalogOf(const std::vector<uint8_t>& image, int sectorsPerTrack = 16) {
    return fs::readCatalog(fs::viewOfDosOrderSectors(image, 35, sectorsPerTrack));
}

std::vector<std::string> names(const fs::Catalog& c, fs::Charset charset = fs::Charset::Agat) {
    std::vector<std::string> out;
    for (const auto& f : c.files) out.push_back(fs::fileNameText(c, f, charset));
    return out;
}

const fs::FileEntry& file(const fs::Catalog& c, const std::string& name) {
    for (const auto& f : c.files)
        if (fs::fileNameText(c, f, fs::Charset::Agat) == name) return f;
    ADD_FAILURE() << "no file " << name;
    static const fs::FileEntry none;
    return none;
}

bool hasProblem(const fs::Catalog& c, Problem::Kind kind) {
    for (const auto& p : c.problems)
        if (p.kind == kind) return true;
    return false;
}

std::string problemNames(const fs::Catalog& c) {
    std::string out;
    for (const auto& p : c.problems) out += std::string(fs::problemName(p.kind)) + " ";
    return out;
}

std::vector<SectorRef> refs(std::initializer_list<TS> list) {
    std::vector<SectorRef> out;
    for (const TS& s : list) out.push_back({s.track, s.sector});
    return out;
}

// ------------------------------------------------------------------ DOS 3.3

// Five files in the first catalog sector: an Applesoft program, a locked
// text file with a Cyrillic name, a binary of 130 sectors on two lists, a
// sparse text file with a hole, and a deleted one.
struct SampleVolume {
    test::DosVolume disk;
    std::vector<TS> big;
    std::pair<TS, int> old;

    SampleVolume() {
        disk.addFile(test::agatName(U"HELLO"), 0x02, {{18, 15}}, {{18, 14}});
        disk.addFile(test::agatName(U"ПРИВЕТ"), 0x00, {{19, 15}}, {{19, 14}, {19, 13}, {19, 12}},
                     true);
        for (int t = 22; t < 30; ++t)
            for (int s = 15; s >= 0; --s) big.push_back({t, s});
        big.push_back({30, 15});
        big.push_back({30, 14});
        disk.addFile(test::agatName(U"BIG"), 0x04, {{20, 15}, {21, 15}}, big);
        disk.addFile(test::agatName(U"RANDOM"), 0x00, {{31, 15}}, {{31, 14}, {0, 0}, {31, 13}});
        old = disk.addFile(test::agatName(U"OLD"), 0x00, {{32, 15}}, {{32, 14}});
        disk.deleteFile(old, {{32, 15}, {32, 14}});
    }
};

TEST(DosCatalog, ListsEveryFileWithEverySectorItsListsIncluded) {
    SampleVolume v;
    const fs::Catalog c = catalogOf(v.disk.image());
    ASSERT_EQ(c.kind, fs::FileSystemKind::Dos33);
    EXPECT_EQ(c.volume, 254);
    EXPECT_EQ(names(c), (std::vector<std::string>{"HELLO", "ПРИВЕТ", "BIG", "RANDOM", "OLD"}));
    EXPECT_TRUE(c.problems.empty()) << problemNames(c);
    EXPECT_TRUE(c.holdsTogether());

    const auto& hello = file(c, "HELLO");
    EXPECT_EQ(fs::typeText(c, hello), "A");
    EXPECT_FALSE(hello.locked);
    EXPECT_EQ(hello.count, 2);
    EXPECT_EQ(hello.sectors, refs({{18, 15}, {18, 14}}));
    const auto& letter = file(c, "ПРИВЕТ");
    EXPECT_EQ(fs::typeText(c, letter), "T");
    EXPECT_TRUE(letter.locked);
    EXPECT_EQ(letter.count, 4);

    const auto& big = file(c, "BIG");
    EXPECT_EQ(fs::typeText(c, big), "B");
    EXPECT_EQ(big.count, 132);
    ASSERT_EQ(big.sectors.size(), 132u);
    // The first list, its 122 sectors, the second list, its 8.
    EXPECT_EQ(big.sectors[0], (SectorRef{20, 15}));
    EXPECT_EQ(big.sectors[123], (SectorRef{21, 15}));
    EXPECT_EQ(big.sectors.back(), (SectorRef{30, 14}));
    // A hole is no sector.
    EXPECT_EQ(file(c, "RANDOM").sectors, refs({{31, 15}, {31, 14}, {31, 13}}));

    for (const auto& f : c.files) {
        EXPECT_EQ(f.state, FileState::Whole) << f.count;
    }
    const auto& old = file(c, "OLD");
    EXPECT_TRUE(old.deleted);
    EXPECT_EQ(old.remaining, 2);

    const fs::CatalogSummary sum = fs::summarize(c, fs::viewOfDosOrderSectors(v.disk.image()));
    EXPECT_EQ(sum.whole, 4);
    EXPECT_EQ(sum.deleted, 1);
    EXPECT_EQ(sum.outsideFiles, 560 - 2 - 4 - 132 - 3);
    EXPECT_EQ(sum.outsideFilesUnknown, 0);
}

TEST(DosCatalog, UnknownSectorsDamageOrLoseTheFilesTheyHit) {
    const struct {
        const char* what;
        TS unknown;
        const char* name;
        FileState state;
        size_t sectorsFound;
    } cases[] = {
        {"a data sector", {19, 13}, "ПРИВЕТ", FileState::Damaged, 4},
        {"the only list", {18, 15}, "HELLO", FileState::Lost, 1},
        {"the second list", {21, 15}, "BIG", FileState::Damaged, 1 + 122 + 1},
        {"a hole's neighbour", {31, 13}, "RANDOM", FileState::Damaged, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SampleVolume v;
        fill(v.disk.image(), k.unknown.track, k.unknown.sector);
        const fs::Catalog c = catalogOf(v.disk.image());
        const auto& f = file(c, k.name);
        EXPECT_EQ(f.state, k.state);
        EXPECT_EQ(f.unknown, refs({k.unknown}));
        EXPECT_EQ(f.sectors.size(), k.sectorsFound);
        // An unknown sector is what a read leaves, not a fault of the disk.
        EXPECT_TRUE(c.holdsTogether()) << problemNames(c);
        for (const auto& other : c.files) {
            if (&other == &f || other.deleted) continue;
            EXPECT_EQ(other.state, FileState::Whole);
        }
    }
}

TEST(DosCatalog, ADeletedFileKeepsWhatNoFileHasTaken) {
    SampleVolume v;
    // A new file is given the deleted file's data sector.
    v.disk.addFile(test::agatName(U"NEW"), 0x00, {{33, 15}}, {{32, 14}});
    const fs::Catalog c = catalogOf(v.disk.image());
    const auto& old = file(c, "OLD");
    EXPECT_EQ(old.remaining, 1);
    EXPECT_EQ(old.state, FileState::Damaged);
    // Its list taken as well: nothing of it can be found.
    v.disk.addFile(test::agatName(U"NEWER"), 0x00, {{32, 15}}, {{33, 14}});
    const fs::Catalog later = catalogOf(v.disk.image());
    EXPECT_EQ(file(later, "OLD").remaining, 0);
    EXPECT_EQ(file(later, "OLD").state, FileState::Lost);
    EXPECT_TRUE(later.holdsTogether()) << problemNames(later);
}

TEST(DosCatalog, AnUnknownCatalogSectorIsPassedAtTheSectorBelow) {
    test::DosVolume disk;
    for (int i = 0; i < 9; ++i)
        disk.addFile(test::agatName(U"FILE" + std::u32string(1, U'1' + i)), 0x04, {{18 + i, 15}},
                     {{18 + i, 14}});
    // The first seven entries are in 17/15, the last two in 17/14.
    fill(disk.image(), 17, 15);
    const fs::Catalog c = catalogOf(disk.image());
    EXPECT_EQ(names(c), (std::vector<std::string>{"FILE8", "FILE9"}));
    ASSERT_GE(c.problems.size(), 2u);
    EXPECT_EQ(c.problems[0].kind, Problem::Kind::CatalogUnknown);
    EXPECT_EQ(c.problems[1].kind, Problem::Kind::CatalogResumed);
    EXPECT_EQ(c.problems[1].target.sector, 14);
    EXPECT_TRUE(c.holdsTogether());
}

TEST(DosCatalog, WithoutItsVtocTheCatalogIsLookedForWhereDosPutsIt) {
    SampleVolume v;
    fill(v.disk.image(), 17, 0);
    const fs::Catalog c = catalogOf(v.disk.image());
    ASSERT_EQ(c.kind, fs::FileSystemKind::Dos33);
    EXPECT_EQ(c.volume, 0);
    EXPECT_TRUE(hasProblem(c, Problem::Kind::VtocUnknown));
    EXPECT_EQ(c.files.size(), 5u);
    // An empty first catalog sector tells nothing: no file system known.
    test::DosVolume empty;
    fill(empty.image(), 17, 0);
    EXPECT_EQ(catalogOf(empty.image()).kind, fs::FileSystemKind::None);
}

TEST(DosCatalog, ThirteenSectorsATrack) {
    test::DosVolume disk(7, 13);
    disk.addFile(test::agatName(U"OLDIE"), 0x01, {{18, 12}}, {{18, 11}, {18, 10}});
    const fs::Catalog c = catalogOf(disk.image(), 13);
    ASSERT_EQ(c.kind, fs::FileSystemKind::Dos33);
    EXPECT_EQ(c.volume, 7);
    EXPECT_EQ(names(c), (std::vector<std::string>{"OLDIE"}));
    EXPECT_EQ(file(c, "OLDIE").sectors, refs({{18, 12}, {18, 11}, {18, 10}}));
    EXPECT_EQ(fs::typeText(c, c.files[0]), "I");
    // A 13-sector VTOC on a 16-sector view is none.
    EXPECT_EQ(catalogOf(disk.image(), 16).kind, fs::FileSystemKind::None);
}

// Hand-made bad catalogs: each is named, and nothing is followed twice or
// read outside the disk.
TEST(DosCatalog, HostileCatalogsAreNamedAndTheWalkGoesOnWhereItCan) {
    using Mutation = std::function<void(SampleVolume&)>;
    auto at = [](SampleVolume& v, int t, int s) { return v.disk.sector(t, s); };
    // The entry of the n-th file of the first catalog sector.
    auto entry = [](SampleVolume& v, int n) { return v.disk.sector(17, 15) + 0x0B + 0x23 * n; };
    const struct {
        const char* what;
        Mutation mutate;
        Problem::Kind kind;
        const char* hit;  // the file it leaves damaged or lost, if any
        FileState state;
    } cases[] = {
        {"a catalog chain that loops", [&](SampleVolume& v) { at(v, 17, 13)[0x02] = 15; },
         Problem::Kind::Loop, nullptr, FileState::Whole},
        {"a catalog pointer past the disk", [&](SampleVolume& v) { at(v, 17, 15)[0x01] = 40; },
         Problem::Kind::PointerOutOfRange, nullptr, FileState::Whole},
        {"a catalog pointer at the VTOC", [&](SampleVolume& v) { at(v, 17, 12)[0x02] = 0; },
         Problem::Kind::PointsAtSystem, nullptr, FileState::Whole},
        {"a T/S list that names itself as the next",
         [&](SampleVolume& v) { at(v, 18, 15)[0x01] = 18, at(v, 18, 15)[0x02] = 15; },
         Problem::Kind::Loop, "HELLO", FileState::Damaged},
        {"a T/S list whose lists go round",
         [&](SampleVolume& v) { at(v, 21, 15)[0x01] = 20, at(v, 21, 15)[0x02] = 15; },
         Problem::Kind::Loop, "BIG", FileState::Damaged},
        {"a sector on a track past the disk", [&](SampleVolume& v) { at(v, 19, 15)[0x0E] = 35; },
         Problem::Kind::PointerOutOfRange, "ПРИВЕТ", FileState::Damaged},
        {"a sector past the track", [&](SampleVolume& v) { at(v, 19, 15)[0x0F] = 16; },
         Problem::Kind::PointerOutOfRange, "ПРИВЕТ", FileState::Damaged},
        {"a T/S list pointing at the VTOC",
         [&](SampleVolume& v) { at(v, 19, 15)[0x0E] = 17, at(v, 19, 15)[0x0F] = 0; },
         Problem::Kind::PointsAtSystem, "ПРИВЕТ", FileState::Damaged},
        {"a T/S list pointing at a catalog sector",
         [&](SampleVolume& v) { at(v, 19, 15)[0x0E] = 17, at(v, 19, 15)[0x0F] = 5; },
         Problem::Kind::PointsAtSystem, "ПРИВЕТ", FileState::Damaged},
        {"a sector listed twice",
         [&](SampleVolume& v) { at(v, 19, 15)[0x0E] = 19, at(v, 19, 15)[0x0F] = 14; },
         Problem::Kind::ListedTwice, "ПРИВЕТ", FileState::Damaged},
        {"a first list past the disk", [&](SampleVolume& v) { entry(v, 0)[0x00] = 99; },
         Problem::Kind::PointerOutOfRange, "HELLO", FileState::Lost},
        {"an entry longer than the disk",
         [&](SampleVolume& v) { entry(v, 0)[0x21] = 0x00, entry(v, 0)[0x22] = 0x10; },
         Problem::Kind::LongerThanDisk, nullptr, FileState::Whole},
        {"a count that is not the file's", [&](SampleVolume& v) { entry(v, 0)[0x21] = 3; },
         Problem::Kind::CountDiffers, nullptr, FileState::Whole},
        {"a second list that says it is the first",
         [&](SampleVolume& v) { at(v, 21, 15)[0x05] = 0; }, Problem::Kind::ListOffset, nullptr,
         FileState::Whole},
        {"a sector of two files",
         [&](SampleVolume& v) { at(v, 20, 15)[0x0C] = 18, at(v, 20, 15)[0x0D] = 14; },
         Problem::Kind::SectorShared, nullptr, FileState::Whole},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SampleVolume v;
        k.mutate(v);
        const fs::Catalog c = catalogOf(v.disk.image());
        ASSERT_EQ(c.kind, fs::FileSystemKind::Dos33);
        EXPECT_TRUE(hasProblem(c, k.kind)) << problemNames(c);
        EXPECT_FALSE(c.holdsTogether());
        if (k.hit) {
            EXPECT_EQ(file(c, k.hit).state, k.state);
        }
        for (const auto& f : c.files) EXPECT_LE(f.sectors.size(), 560u);
    }
}

TEST(DosCatalog, EverySectorACatalogSectorEndsInALoop) {
    // A chain through all 560 sectors and back: no sector twice, and a file
    // whose lists are the whole disk.
    test::DosVolume disk;
    disk.addFile(test::agatName(U"ALL"), 0x04, {{18, 15}}, {{18, 14}});
    std::vector<uint8_t>& image = disk.image();
    for (int t = 18; t < 35; ++t)
        for (int s = 0; s < 16; ++s) {
            uint8_t* list = &image[(t * 16 + s) * 256];
            const int next = t * 16 + s + 1;
            list[0x01] = static_cast<uint8_t>(next / 16 < 35 ? next / 16 : 18);
            list[0x02] = static_cast<uint8_t>(next / 16 < 35 ? next % 16 : 15);
            for (int p = 0; p < 122; ++p) {
                list[0x0C + 2 * p] = static_cast<uint8_t>(3 + p % 30);
                list[0x0D + 2 * p] = static_cast<uint8_t>(p % 16);
            }
        }
    const fs::Catalog c = catalogOf(image);
    ASSERT_EQ(c.files.size(), 1u);
    EXPECT_TRUE(hasProblem(c, Problem::Kind::Loop)) << problemNames(c);
    EXPECT_LE(c.files[0].sectors.size(), 560u);
}

std::vector<uint8_t> highBytes(int first, int last) {
    std::vector<uint8_t> out;
    for (int b = first; b <= last; ++b) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(DosNames, TheAgatsSetAndTheApplesAndNothingLost) {
    const struct {
        std::vector<uint8_t> bytes;
        bool deleted;
        const char* agat;
        const char* apple;
    } cases[] = {
        {test::agatName(U"ПРИВЕТ, МИР 1"), false, "ПРИВЕТ, МИР 1", "priwet, mir 1"},
        {highBytes(0xE0, 0xFF), false, "ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ",
         "`abcdefghijklmnopqrstuvwxyz{|}~\\xFF"},
        {{0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xA1, 0xBF}, false, "@[\\]^_!?", "@[\\]^_!?"},
        // Inverse and flashing letters (bytes without the high bit), a
        // control code, a blank inside the name.
        {{0x01, 0x42, 0x20, 0x88, 0xA0, 0xC1}, false, "\\x01\\x42\\x20\\x88 A", "AB \\x88 A"},
        // A deleted entry's last byte is its list's track.
        {test::agatName(U"GONE"), true, "GONE", "GONE"},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> bytes = k.bytes;
        if (k.deleted) bytes.back() = 0x12;
        EXPECT_EQ(fs::dosNameText(bytes, k.deleted, fs::Charset::Agat), k.agat);
        EXPECT_EQ(fs::dosNameText(bytes, k.deleted, fs::Charset::Apple), k.apple);
    }
}

// ------------------------------------------------------------------ ProDOS

struct ProdosSample {
    test::ProdosVolume disk = test::prodosVolumeWithATree();
};

TEST(ProdosCatalog, ASubdirectoryAndATreeWithTheirBlockCounts) {
    ProdosSample v;
    const fs::Catalog c = catalogOf(v.disk.image());
    ASSERT_EQ(c.kind, fs::FileSystemKind::Prodos);
    EXPECT_EQ(fs::volumeText(c), "LORK.DISK");
    EXPECT_EQ(names(c), (std::vector<std::string>{"README", "PROGRAM", "SUB", "SUB/INNER",
                                                  "SUB/BIGTREE", "SUB/DEEPER", "SUB/DEEPER/X"}));
    EXPECT_TRUE(c.problems.empty()) << problemNames(c);
    EXPECT_TRUE(c.holdsTogether());
    const struct {
        const char* name;
        int blocks;
        uint32_t eof;
        const char* type;
        bool locked;
    } expected[] = {
        {"README", 1, 300, "TXT", false},
        {"PROGRAM", 5, 4 * 512 - 10, "BIN", true},
        {"SUB", 2, 1024, "DIR", false},
        {"SUB/INNER", 1, 12, "TXT", false},
        {"SUB/BIGTREE", 1 + 2 + 5, 131072 + 6 * 512, "BIN", false},
        {"SUB/DEEPER", 1, 512, "DIR", false},
        {"SUB/DEEPER/X", 1, 1, "TXT", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto& f = file(c, e.name);
        EXPECT_EQ(f.count, e.blocks);
        EXPECT_EQ(f.sectors.size(), size_t(2 * e.blocks));
        EXPECT_EQ(f.eof, e.eof);
        EXPECT_EQ(fs::typeText(c, f), e.type);
        EXPECT_EQ(f.locked, e.locked);
        EXPECT_EQ(f.state, FileState::Whole);
    }
    // Block 7 is track 0, sectors 1 and 15.
    EXPECT_EQ(file(c, "README").sectors, refs({{0, 1}, {0, 15}}));
}

TEST(ProdosCatalog, UnknownBlocksDamageOrLoseTheFilesTheyHit) {
    const struct {
        const char* what;
        int block;
        const char* name;
        FileState state;
    } cases[] = {
        {"a sapling's data", 10, "PROGRAM", FileState::Damaged},
        {"a sapling's index", 8, "PROGRAM", FileState::Lost},
        {"a seedling's one block", 7, "README", FileState::Lost},
        {"a tree's second index", 21, "SUB/BIGTREE", FileState::Damaged},
        {"a tree's master index", 16, "SUB/BIGTREE", FileState::Lost},
        {"a subdirectory's second block", 14, "SUB", FileState::Damaged},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ProdosSample v;
        // Only the block's second half is lost: the block is.
        const auto half = test::kBlockHalves[k.block % 8][1];
        fill(v.disk.image(), k.block / 8, half);
        const fs::Catalog c = catalogOf(v.disk.image());
        const auto& f = file(c, k.name);
        EXPECT_EQ(f.state, k.state);
        EXPECT_EQ(f.unknownBlocks, std::vector<int>{k.block});
        EXPECT_EQ(f.unknown, refs({{k.block / 8, half}}));
        EXPECT_TRUE(c.holdsTogether()) << problemNames(c);
    }
    // A subdirectory's key block lost: it and all it holds.
    ProdosSample v;
    fill(v.disk.image(), 1, test::kBlockHalves[13 % 8][0]);
    const fs::Catalog c = catalogOf(v.disk.image());
    EXPECT_EQ(names(c), (std::vector<std::string>{"README", "PROGRAM", "SUB"}));
    EXPECT_EQ(file(c, "SUB").state, FileState::Lost);
}

TEST(ProdosCatalog, HostileDirectoriesAreNamed) {
    using Block = test::ProdosVolume::Block;
    const struct {
        const char* what;
        std::function<void(test::ProdosVolume&)> mutate;
        Problem::Kind kind;
        bool structural;
    } cases[] = {
        {"a subdirectory that leads back to the volume's",
         [](test::ProdosVolume& d) {
             Block b = d.block(2);
             test::ProdosVolume::put16(b, 0x04 + 3 * 0x27 + 0x11, 2);
         },
         Problem::Kind::Loop, true},
        {"a volume directory that names itself as its next block",
         [](test::ProdosVolume& d) {
             Block b = d.block(3);
             test::ProdosVolume::put16(b, 0x02, 3);
         },
         Problem::Kind::Loop, true},
        {"an index pointer past the disk",
         [](test::ProdosVolume& d) { d.block(8).at(256 + 1) = 0x13; },
         Problem::Kind::PointerOutOfRange, true},
        {"a data block that is the bitmap", [](test::ProdosVolume& d) { d.block(8).at(1) = 6; },
         Problem::Kind::PointsAtSystem, true},
        {"a data block named twice", [](test::ProdosVolume& d) { d.block(8).at(1) = 9; },
         Problem::Kind::ListedTwice, true},
        {"an entry of no storage type",
         [](test::ProdosVolume& d) { d.block(2).at(0x04 + 0x27) = 0x66; }, Problem::Kind::BadEntry,
         true},
        {"a file count that is not the directory's",
         [](test::ProdosVolume& d) { d.block(2).at(0x04 + 0x21) = 9; },
         Problem::Kind::FileCountDiffers, true},
        {"a volume larger than the image",
         [](test::ProdosVolume& d) { d.block(2).at(0x04 + 0x26) = 0x06; },
         Problem::Kind::VolumeLarger, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ProdosSample v;
        k.mutate(v.disk);
        const fs::Catalog c = catalogOf(v.disk.image());
        ASSERT_EQ(c.kind, fs::FileSystemKind::Prodos);
        EXPECT_TRUE(hasProblem(c, k.kind)) << problemNames(c);
        EXPECT_EQ(c.holdsTogether(), !k.structural);
    }
}

TEST(Catalog, NoFileSystemKnownOnAnythingElse) {
    std::vector<uint8_t> pattern(test::kFixtureImageBytes);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 ^ i >> 8);
    const std::vector<uint8_t> unread(test::kFixtureImageBytes, 0xBD);
    const std::vector<uint8_t> zeros(test::kFixtureImageBytes, 0);
    for (const auto& image : {pattern, unread, zeros}) {
        const fs::Catalog c = catalogOf(image);
        EXPECT_EQ(c.kind, fs::FileSystemKind::None);
        EXPECT_TRUE(c.files.empty());
        EXPECT_FALSE(c.holdsTogether());
    }
}

// ------------------------------------------------------------------ order

TEST(SectorOrder, ASectorImageIsTakenInTheOrderItsCatalogShows) {
    using formats::ImageFormat;
    const auto dos = test::dosVolumeOfNineFiles();
    // A volume that INIT made, with one file: its list in sector 15, which
    // both orders put in the same place, so only the catalog's chain tells.
    test::DosVolume small;
    small.addFile(test::agatName(U"ONE"), 0x04, {{18, 15}}, {{18, 14}});
    ProdosSample prodos;
    std::vector<uint8_t> noise(test::kFixtureImageBytes);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 13 ^ i >> 9);
    // A catalog damaged on the disk: read in the right order it holds
    // together no longer, but still holds more than the wrong order's piece.
    auto loops = dos;
    loops[(17 * 16 + 14) * 256 + 2] = 15;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        ImageFormat named;
        ImageFormat taken;
    } cases[] = {
        {"DOS 3.3 in DOS order named .po", dos, ImageFormat::ProdosOrder, ImageFormat::DosOrder},
        {"DOS 3.3 in ProDOS order named .po", test::prodosOrderOf(dos), ImageFormat::ProdosOrder,
         ImageFormat::ProdosOrder},
        {"DOS 3.3 in DOS order named .dsk", dos, ImageFormat::DosOrder, ImageFormat::DosOrder},
        {"DOS 3.3 in ProDOS order named .dsk", test::prodosOrderOf(dos), ImageFormat::DosOrder,
         ImageFormat::ProdosOrder},
        {"one file, in DOS order named .po", small.image(), ImageFormat::ProdosOrder,
         ImageFormat::DosOrder},
        {"ProDOS in ProDOS order named .dsk", test::prodosOrderOf(prodos.disk.image()),
         ImageFormat::DosOrder, ImageFormat::ProdosOrder},
        {"ProDOS in ProDOS order named .po", test::prodosOrderOf(prodos.disk.image()),
         ImageFormat::ProdosOrder, ImageFormat::ProdosOrder},
        {"a catalog that loops, in DOS order named .dsk", loops, ImageFormat::DosOrder,
         ImageFormat::DosOrder},
        {"nothing known, named .po", noise, ImageFormat::ProdosOrder, ImageFormat::ProdosOrder},
        {"nothing known, named .dsk", noise, ImageFormat::DosOrder, ImageFormat::DosOrder},
    };
    const fs::CatalogOrderCheck check;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto choice = formats::chooseSectorOrder(k.named, k.file, &check);
        EXPECT_EQ(choice.order, k.taken);
        EXPECT_EQ(choice.byContent, k.taken != k.named);
        // Without the check, the name decides.
        EXPECT_EQ(formats::chooseSectorOrder(k.named, k.file, nullptr).order, k.named);
    }
}

}  // namespace
