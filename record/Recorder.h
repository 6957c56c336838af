// What the programs tell the run record: a few events at the points where a
// program has finished something (a pass, a track, an attempt at a track,
// the look at the captures), each with what the program shows or decided
// there. The base class records nothing; it is the program's record when no
// --report or --map was asked for, so that such a run does exactly what it
// did before. The events are never on the path of the console texts and
// never inside a byte loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/SectorVote.h"
#include "fs/DiskText.h"

namespace record {

constexpr int kTracks = 35;
constexpr int kSectors = 16;

// What a track line shows for a sector, by meaning: the sector readers show
// the frame statuses, trackraw its own five (NoDataField is its "-").
enum class SectorCode : uint8_t {
    Ok,
    NotFound,
    BadAddress,
    Checksum,
    Epilogue,
    WrongTrack,
    NoDataField,
};

// The table of a pass that comes before the program set any in the run: the
// bridge reads with whatever it was left with.
constexpr int kTableNotSet = -1;

// One pass over a track, as its track line shows it. Arrays are indexed by
// logical sector (the image's order), whatever order the line shows; on a
// 13-sector track by sector number, the first 13 of them.
struct Pass {
    uint8_t track = 0;
    int tries = 1;  // the try number the line shows
    int sweep = 0;  // trackraw's sweep over the range, 1 to 4; 0 for the others
    int table = kTableNotSet;
    bool tableSwitched = false;  // the pass sent the table command
    int8_t offset = 0;           // the head offset, -4 to 4
    std::array<SectorCode, kSectors> codes{};
    // Whether each sector counts as read once this pass is over, in the
    // program's terms.
    std::array<bool, kSectors> read{};
    // imgreadx: the count of matching intact reads since the track began,
    // and the intact reads that differed from the copy kept.
    bool counted = false;
    std::array<int8_t, kSectors> counts{};
    std::array<int, kSectors> differing{};
    // The pass ran into a link fault; the link is reset after it.
    bool linkReset = false;
    // trackraw: the capture's bytes as the file keeps them (stream and end
    // byte), its size, and whether it went into the file.
    bool captured = false;
    std::span<const uint8_t> capture;
    bool stored = false;
};

// What the bridge answered to one track write of imgwrite.
struct WriteReplies {
    int received = 0;  // replies that arrived, 0 to 3, in order
    uint8_t milliseconds = 0;
    uint8_t sum = 0;
    uint8_t status = 0;
    uint8_t expectedSum = 0;  // the byte sum of the stream sent
};

// One attempt of imgwrite at a track.
struct Attempt {
    uint8_t track = 0;
    int attempt = 1;
    WriteReplies replies;
    bool confirmed = false;  // the bridge's replies confirm the track
    bool linkReset = false;
};

// imgverify's verdict on a sector; Interrupted: a stop ended the track's
// passes before the sector was read.
enum class Verdict : uint8_t { Same, Differs, Unreadable, NotComparable, Interrupted };

class Recorder {
public:
    virtual ~Recorder() = default;

    // A pass (or an attempt at a track) over track `track` begins: the
    // moment its length is counted from.
    virtual void passBegins(uint8_t track) { (void)track; }
    // The track holds `sectors` sectors, when that is not 16: a 13-sector
    // track, said when the program knows it, before or with its passes,
    // attempts or verdicts.
    virtual void trackSectors(uint8_t track, int sectors) {
        (void)track;
        (void)sectors;
    }
    virtual void pass(const Pass& pass) { (void)pass; }
    // The sector readers: the track's record has been stored.
    virtual void trackStored(uint8_t track) { (void)track; }
    // The sector readers: a stop request ended the passes of `track` before
    // the program's own rule did. The track is stored (compared) with what
    // it has; its sectors not read by then were cut short, not given up.
    virtual void passesCut(uint8_t track) { (void)track; }
    // imgverify: the verdicts on a track, by logical sector.
    virtual void compared(uint8_t track, const std::array<Verdict, kSectors>& verdicts) {
        (void)track;
        (void)verdicts;
    }
    // imgwrite.
    virtual void attempt(const Attempt& attempt) { (void)attempt; }
    virtual void trackSkipped(uint8_t track) { (void)track; }
    // A track of a track image that cannot be written faithfully: named,
    // and left on the diskette as it was.
    virtual void trackUnwritable(uint8_t track) { (void)track; }
    // A track a track image does not hold at all: named, and left on the
    // diskette as it was.
    virtual void trackNotInImage(uint8_t track) { (void)track; }
    // The program took Esc: the run ends in order from here.
    virtual void escape() {}
    // imgcat: the character set the DOS names are shown in (by default the
    // Agat's).
    virtual void dosNames(fs::Charset charset) { (void)charset; }
    // rawconv: the captures of the file, what they read (the uses view the
    // image's blocks), and the vote on each sector that the program took
    // from them. The record may hold on to the image and the uses after the
    // program has let them go: it looks at them beside the run.
    virtual void captures(std::shared_ptr<const formats::CaptureFile> image,
                          std::shared_ptr<const std::vector<formats::CaptureUse>> uses,
                          const formats::DiskDecision& decision) {
        (void)image;
        (void)uses;
        (void)decision;
    }
};

}  // namespace record
