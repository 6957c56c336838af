#include "record/Outcomes.h"

#include <array>

namespace record {

namespace {

// By Outcome. Light colours for sectors that read well, dark for lost ones;
// a pattern marks what is neither.
// clang-format off
constexpr std::array<OutcomeLook, kOutcomes> kLooks = {{
    {"not_reached",           "not reached",                              0xffffff, Pattern::None,    '.'},
    {"interrupted",           "run ended on this track",                  0xe0e0e0, Pattern::Cross,   '~'},
    {"read_at_once",          "read in the first pass",                   0xd9f0d3, Pattern::None,    '+'},
    {"read_after_retries",    "read in a later pass",                     0x7fbf7b, Pattern::None,    'r'},
    {"read_with_nudge",       "read with the head off the centre",        0x2166ac, Pattern::Dots,    'n'},
    {"two_contents",          "read, but seen with two contents",         0xf4a582, Pattern::Stripes, '2'},
    {"two_contents_unread",   "two contents, never twice alike (0xBD)",   0xb2182b, Pattern::Stripes, 'd'},
    {"read_once",             "read only once (0xBD)",                    0xbf812d, Pattern::Dots,    '1'},
    {"unread",                "not read (0xBD)",                          0x1a1a1a, Pattern::None,    'X'},
    {"same",                  "same as the image",                        0xd9f0d3, Pattern::None,    '='},
    {"differs",               "differs from the image",                   0x762a83, Pattern::Stripes, '!'},
    {"unreadable",            "could not be read",                        0x1a1a1a, Pattern::None,    '?'},
    {"not_comparable",        "image holds 0xBD: not compared",           0xbdbdbd, Pattern::Dots,    'B'},
    {"written",               "written at the first attempt",             0xd9f0d3, Pattern::None,    '+'},
    {"written_after_retries", "written after failed attempts",            0x7fbf7b, Pattern::None,    'r'},
    {"not_written",           "not written",                              0x1a1a1a, Pattern::None,    'X'},
    {"skipped",               "left out (-f: the image holds only 0xBD)", 0xbdbdbd, Pattern::Dots,    's'},
    {"unwritable",            "cannot be written faithfully, left as is", 0x8c510a, Pattern::Cross,   'u'},
    {"not_in_image",          "not in the image, left as is",             0xd8d8d8, Pattern::Stripes, 'i'},
    {"unanimous",             "every intact read agrees",                 0xd9f0d3, Pattern::None,    '#'},
    {"majority",              "reads differ; a majority decides",         0xf4a582, Pattern::Stripes, 'm'},
    {"no_majority",           "reads differ, no majority (0xBD)",         0xb2182b, Pattern::Stripes, '?'},
    {"no_read",               "no intact read (0xBD)",                    0x1a1a1a, Pattern::None,    'X'},
    {"known",                 "known",                                    0xd9f0d3, Pattern::None,    '+'},
    {"unknown",               "not known (0xBD, or on no track)",         0x1a1a1a, Pattern::None,    'X'},
}};

constexpr Outcome kImgRead[] = {
    Outcome::ReadAtOnce, Outcome::ReadAfterRetries, Outcome::Unread,
    Outcome::Interrupted, Outcome::NotReached,
};
constexpr Outcome kImgReadX[] = {
    Outcome::ReadAtOnce, Outcome::ReadAfterRetries, Outcome::ReadWithNudge,
    Outcome::TwoContents, Outcome::TwoContentsUnread, Outcome::ReadOnce, Outcome::Unread,
    Outcome::Interrupted, Outcome::NotReached,
};
constexpr Outcome kImgVerify[] = {
    Outcome::Same, Outcome::Differs, Outcome::Unreadable, Outcome::NotComparable,
    Outcome::Interrupted, Outcome::NotReached,
};
constexpr Outcome kImgWrite[] = {
    Outcome::Written, Outcome::WrittenAfterRetries, Outcome::NotWritten, Outcome::Skipped,
    Outcome::Unwritable, Outcome::NotInImage, Outcome::Interrupted, Outcome::NotReached,
};
constexpr Outcome kTrackRaw[] = {
    Outcome::Unanimous, Outcome::Majority, Outcome::NoMajority, Outcome::NoRead,
    Outcome::NotReached,
};
constexpr Outcome kRawConv[] = {
    Outcome::Unanimous, Outcome::Majority, Outcome::NoMajority, Outcome::NoRead,
};
constexpr Outcome kImgCat[] = {Outcome::Known, Outcome::Unknown};
constexpr Outcome kOther[] = {Outcome::Interrupted, Outcome::NotReached};
// clang-format on

}  // namespace

ProgramKind programKind(std::string_view name) {
    if (name == "imgread") return ProgramKind::ImgRead;
    if (name == "imgreadx") return ProgramKind::ImgReadX;
    if (name == "imgverify") return ProgramKind::ImgVerify;
    if (name == "imgwrite") return ProgramKind::ImgWrite;
    if (name == "trackraw") return ProgramKind::TrackRaw;
    if (name == "rawconv") return ProgramKind::RawConv;
    if (name == "imgcat") return ProgramKind::ImgCat;
    return ProgramKind::Other;
}

const OutcomeLook& look(Outcome outcome) {
    return kLooks[static_cast<size_t>(outcome)];
}

std::span<const Outcome> outcomesOf(ProgramKind kind) {
    switch (kind) {
        case ProgramKind::ImgRead:
            return kImgRead;
        case ProgramKind::ImgReadX:
            return kImgReadX;
        case ProgramKind::ImgVerify:
            return kImgVerify;
        case ProgramKind::ImgWrite:
            return kImgWrite;
        case ProgramKind::TrackRaw:
            return kTrackRaw;
        case ProgramKind::RawConv:
            return kRawConv;
        case ProgramKind::ImgCat:
            return kImgCat;
        case ProgramKind::Other:
            break;
    }
    return kOther;
}

bool isUnread(Outcome outcome) {
    switch (outcome) {
        case Outcome::TwoContentsUnread:
        case Outcome::ReadOnce:
        case Outcome::Unread:
        case Outcome::Unreadable:
        case Outcome::NoMajority:
        case Outcome::NoRead:
        case Outcome::Unknown:
            return true;
        default:
            return false;
    }
}

}  // namespace record
