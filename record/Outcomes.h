// The outcome of a sector in a run, in the terms of the program that made
// the run, and how each is shown: its name in the report, its words in the
// map's legend, its colour, the pattern laid over the colour, and its
// character in the text grid. The colours go from light (read well) to
// dark (lost), and the outcomes that need a second look carry a pattern as
// well, so that the map reads in grey scale and to eyes that do not tell
// red from green.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace record {

// Which program made the run: each has its own outcomes.
enum class ProgramKind { ImgRead, ImgReadX, ImgVerify, ImgWrite, TrackRaw, RawConv, ImgCat, Other };

ProgramKind programKind(std::string_view name);

enum class Outcome : uint8_t {
    NotReached,   // the run ended before the track
    Interrupted,  // the run ended while the track was read or written
    // imgread, imgreadx
    ReadAtOnce,         // read (imgreadx: twice alike) in the track's first pass
    ReadAfterRetries,   // read in a later pass, the head on the centre
    ReadWithNudge,      // imgreadx: read in a pass with the head off the centre
    TwoContents,        // imgreadx: read, but some intact reads gave another content
    TwoContentsUnread,  // imgreadx: reads of two contents, never two alike: 0xBD
    ReadOnce,           // imgreadx: one intact read, never a second: 0xBD
    Unread,             // no intact read: 0xBD
    // imgverify
    Same,
    Differs,
    Unreadable,
    NotComparable,
    // imgwrite
    Written,
    WrittenAfterRetries,
    NotWritten,
    Skipped,
    Unwritable,  // a track image's track that cannot be written faithfully
    NotInImage,  // a track the track image does not hold at all, left as it was
    // trackraw, rawconv: the vote of the intact reads of all captures
    Unanimous,
    Majority,
    NoMajority,
    NoRead,
    // imgcat: what the image knows of the sector
    Known,
    Unknown,  // a sector image's 0xBD, a sector no track of a track image holds
};
constexpr int kOutcomes = static_cast<int>(Outcome::Unknown) + 1;

enum class Pattern : uint8_t { None, Dots, Stripes, Cross };

struct OutcomeLook {
    std::string_view name;   // in the report
    std::string_view label;  // in the legend
    uint32_t colour;         // 0xRRGGBB
    Pattern pattern;
    char grid;  // in the text grid
};

const OutcomeLook& look(Outcome outcome);

// The outcomes a program's runs can have, in the order of its legend.
std::span<const Outcome> outcomesOf(ProgramKind kind);

// A sector the run could not read: what a sector image holds as 0xBD
// (imgread, imgreadx), what imgverify could not read, what a vote left
// undecided (trackraw, rawconv), what the image imgcat read does not know.
bool isUnread(Outcome outcome);

}  // namespace record
