// Writes a small starting corpus for each fuzz target into the folder named
// on the command line (woz/, nib/, sector/, capture/, plan/, catalog/ below
// it): valid files of each kind, kept small so that the fuzzer mutates them
// quickly.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/ImageFiles.h"
#include "formats/NibImage.h"
#include "formats/SectorImage.h"
#include "fuzz/FuzzChecks.h"
#include "fuzz/HostileCapture.h"
#include "sim/SampleDisk.h"
#include "tests/DiskFixtures.h"
#include "tests/SimFlux.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The sample diskette with only its first `tracks` tracks mapped.
formats::Diskette firstTracks(int tracks) {
    formats::Diskette disk = sim::sampleDiskette();
    fuzz::keepFirstTracks(disk, tracks);
    return disk;
}

struct Block {
    uint8_t position;
    uint8_t attr;
    std::vector<uint8_t> bytes;
};

// A capture image holding `blocks` one after another from the end of its
// table.
std::vector<uint8_t> captureImage(const std::vector<Block>& blocks) {
    std::vector<uint8_t> file;
    const auto signature = formats::captureSignature();
    file.insert(file.end(), signature.begin(), signature.end());
    formats::tHeader table;
    size_t offset = formats::kCaptureBlocksOffset;
    for (size_t n = 1; n <= blocks.size(); ++n) {
        const Block& b = blocks[n - 1];
        table.desc(n) = {b.position, b.attr, static_cast<uint16_t>(b.bytes.size()),
                         static_cast<int32_t>(offset)};
        offset += b.bytes.size();
    }
    const auto encoded = table.encode();
    file.insert(file.end(), encoded.begin(), encoded.end());
    for (const Block& b : blocks) file.insert(file.end(), b.bytes.begin(), b.bytes.end());
    return file;
}

// The catalog target's input: a flags byte, then for each sector of
// `image` (16 sectors a track) that is not all zeros its track, sector,
// state (known) and bytes.
std::vector<uint8_t> catalogInput(const std::vector<uint8_t>& image, uint8_t flags,
                                  int sectorsPerTrack = 16) {
    std::vector<uint8_t> input = {flags};
    for (size_t i = 0; i * 256 < image.size(); ++i) {
        const auto begin = image.begin() + static_cast<long>(i * 256);
        if (std::all_of(begin, begin + 256, [](uint8_t b) { return b == 0; })) continue;
        input.push_back(static_cast<uint8_t>(i / sectorsPerTrack));
        input.push_back(static_cast<uint8_t>(i % sectorsPerTrack));
        input.push_back(0);
        input.insert(input.end(), begin, begin + 256);
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lork_fuzz_seeds FOLDER\n");
        return 64;
    }
    const std::filesystem::path root = argv[1];
    std::vector<std::string> warnings;
    using formats::ImageFormat;
    write(root / "woz" / "two-tracks.woz",
          formats::encodeImage(firstTracks(2), ImageFormat::Woz, warnings));
    write(root / "woz" / "one-track.woz",
          formats::encodeImage(firstTracks(1), ImageFormat::Woz, warnings));
    // A WOZ 2.1 whose track 0 keeps its flux as well as its bits.
    formats::Diskette flux = firstTracks(1);
    sim::Rng rng(1);
    const simflux::CapturedTrack captured = simflux::capture(*flux.at(0), {1.0, 0.05, 0, 0}, rng);
    std::string reason;
    formats::Track& track0 = *flux.at(0);
    track0.bits = *formats::bitsFromFlux(captured.flux, formats::kNominalCellTicks, reason);
    track0.flux = std::make_shared<formats::FluxRecording>(
        formats::FluxRecording{captured.flux, formats::kNominalCellTicks, track0.bits});
    write(root / "woz" / "flux-track.woz", formats::encodeImage(flux, ImageFormat::Woz, warnings));

    const auto nib = formats::encodeImage(sim::sampleDiskette(), ImageFormat::Nib, warnings);
    write(root / "nib" / "track0.nib", {nib.begin(), nib.begin() + formats::kNibTrackBytes});

    const auto dsk = formats::encodeImage(sim::sampleDiskette(), ImageFormat::DosOrder, warnings);
    std::vector<uint8_t> sector = {0};
    sector.insert(sector.end(), dsk.begin(), dsk.begin() + 2 * formats::kTrackRecordBytes);
    write(root / "sector" / "dos.bin", sector);
    sector[0] = 1;
    write(root / "sector" / "prodos.bin", sector);

    // Capture images: two small blocks, and two of each kind of crafted
    // block (as large as the capture target's inputs may be).
    const std::vector<uint8_t> block = {0xD5, 0xAA, 0x96, 0xFF, 0xFE, 0xAA, 0xAA, 0x27};
    write(root / "capture" / "two-blocks.cap",
          captureImage(
              {{1, formats::blockAttr(0, 0), block}, {2, formats::blockAttr(0, -1), block}}));
    write(root / "capture" / "alike-address-fields.cap",
          captureImage({{2, formats::blockAttr(3, 0), fuzz::hostileCaptureBlock(1)},
                        {4, formats::blockAttr(3, 0), fuzz::hostileCaptureBlock(2)}}));
    write(root / "capture" / "differing-reads.cap",
          captureImage({{0, formats::blockAttr(3, 0), fuzz::differingReadsBlock(1)},
                        {0, formats::blockAttr(0, 1), fuzz::differingReadsBlock(2)}}));
    // A file cut short, as a lost write or an interrupted copy leaves it:
    // its last two descriptors list blocks that lie past its end.
    std::vector<uint8_t> cut = captureImage({{1, formats::blockAttr(0, 0), block},
                                             {2, formats::blockAttr(0, -1), block},
                                             {4, formats::blockAttr(0, 0), block},
                                             {4, formats::blockAttr(0, 0), block}});
    cut.resize(cut.size() - 2 * block.size());
    write(root / "capture" / "cut-short.cap", cut);
    // One whose address fields all name track 255 (the frame stream's "no
    // sector found").
    const auto hostile = fuzz::trackTwoFiftyFiveCapture();
    write(root / "capture" / "track-255.cap",
          captureImage(
              {{0, formats::blockAttr(0, 0), hostile}, {2, formats::blockAttr(0, 0), hostile}}));

    const std::string plan =
        "\xEF\xBB\xBF# every directive\n"
        "damage-data 1 2\ndamage-address 3 4\nweak 5 6 0.25\nwrong-track 7 8\nwrong-track 9 10 11\n"
        "wrong-sector 12 13 200\nblank 14\noff-centre 15 -0.5\nneeds-table 16 2\nrefuse 14 2\n"
        "refuse 3 1 argument\nhang 300\nseq-reply 1 none\nseq-reply 2 81\nframe-status 3 133\n"
        "key esc at 1.5\nkey 0x011B on-track 20\nabsent\npc-slow 40\nwrite-protect\nunderrun 2\n"
        "wrong-sum 3\nstatus 4 1\nshort-time 5 100\nrefuse-byte 6 100\nspeed 1.007\n"
        "raw-end 1 77\nraw-length 2 5000\n";
    write(root / "plan" / "every-directive.txt", std::vector<uint8_t>(plan.begin(), plan.end()));

    // Catalogs: the sample's VTOC, catalog and lists (its files' data left
    // out); a ProDOS volume with a subdirectory and a tree; a DOS 3.2 VTOC.
    const auto sampleSectors = sim::sampleImage();
    std::vector<uint8_t> system(sampleSectors.size(), 0);
    for (const auto& [t, s] : std::vector<std::pair<int, int>>{{17, 0},
                                                               {17, 15},
                                                               {17, 14},
                                                               {17, 13},
                                                               {7, 15},
                                                               {18, 15},
                                                               {18, 13},
                                                               {19, 15},
                                                               {20, 15},
                                                               {21, 15},
                                                               {25, 15},
                                                               {26, 8}})
        std::copy_n(sampleSectors.begin() + (t * 16 + s) * 256, 256,
                    system.begin() + (t * 16 + s) * 256);
    write(root / "catalog" / "dos.bin", catalogInput(system, 0));
    test::ProdosVolume prodos("SEED");
    prodos.seedling(0, "ONE", 7, 100);
    const auto sub = prodos.subdirectory(0, "SUB", {8});
    prodos.tree(sub, "TREE", 9, {{10, {11, 0, 12}}, {13, {14}}}, 131072 + 600);
    write(root / "catalog" / "prodos.bin", catalogInput(prodos.image(), 0));
    test::DosVolume old(7, 13);
    old.addFile(test::agatName(U"ПРОБА"), 0x04, {{18, 12}}, {{18, 11}});
    write(root / "catalog" / "dos32.bin", catalogInput(old.image(), 1, 13));
    return 0;
}
