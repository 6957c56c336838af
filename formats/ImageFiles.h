// The one place that says what an image file is and how its sectors or
// tracks come out of it and go into it. Every program asks it: the sector
// readers for the file they write, imgwrite and imgverify for the image they
// take, the simulator for its diskette and its save, rawconv for its output.
//
// A file's type is known by its content first, then by its name:
//   - WOZ (1 and 2) and trackraw's capture image by their signature,
//     whatever the name;
//   - .nib and .nb2 (nibble images) by their name;
//   - .po a sector image in ProDOS order, .dsk and .do in DOS order;
//   - .d13 a sector image of a 13-sector diskette, 116,480 bytes; a DOS-order
//     name (or none) on a file of that size is taken as one, with a warning,
//     since no 16-sector image is that short;
//   - for the programs' own sector images, any other name is a DOS-order
//     sector image, as the readers have always written it.
// A type of a fixed size (every one but WOZ and the capture image) is
// taken only at that size: a file of another size is refused, never taken
// for as much of it as some type would hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Diskette.h"
#include "formats/NibImage.h"
#include "formats/ThirteenSectors.h"
#include "formats/SectorImage.h"
#include "lib/pc/Files.h"

namespace formats {

enum class ImageFormat {
    DosOrder,     // .dsk, .do
    ProdosOrder,  // .po
    Nib,          // .nib: 6656 disk bytes a track
    Nb2,          // .nb2: 6384 disk bytes a track
    Woz,          // .woz (loads WOZ 1 and 2, saves WOZ 2)
    Capture,      // trackraw's capture image, known by its signature only; never written
    ThirteenSectors,  // .d13: 35 tracks of 13 sectors, each by its address field's number
};

// Whether the format keeps a diskette's tracks (as bit streams, or the
// captures they are rebuilt from) rather than its sectors.
constexpr bool holdsTracks(ImageFormat format) {
    return format == ImageFormat::Nib || format == ImageFormat::Nb2 ||
           format == ImageFormat::Woz || format == ImageFormat::Capture;
}

// Sectors a track of a sector image of the format holds.
constexpr int sectorsPerTrack(ImageFormat format) {
    return format == ImageFormat::ThirteenSectors ? 13 : 16;
}

// A type a file's name says, the size every file of it has (0 for a type
// of any size), and what a message calls such a file.
struct ImageType {
    std::string_view extension;  // in lower case, with its dot
    ImageFormat format;
    size_t bytes;
    std::string_view what;
};

// Every type a name can say, in the order the messages list them. A new
// type is one more row.
inline constexpr ImageType kImageTypes[] = {
    {".dsk", ImageFormat::DosOrder, kSectorImageBytes, "a sector image"},
    {".do", ImageFormat::DosOrder, kSectorImageBytes, "a sector image"},
    {".po", ImageFormat::ProdosOrder, kSectorImageBytes, "a sector image"},
    {".d13", ImageFormat::ThirteenSectors, kThirteenImageBytes, "a .d13 image"},
    {".nib", ImageFormat::Nib, kNibImageBytes, "a .nib image"},
    {".nb2", ImageFormat::Nb2, kNb2ImageBytes, "a .nb2 image"},
    {".woz", ImageFormat::Woz, 0, "a WOZ image"},
};

// The size of every file of the format, 0 for a format of any size.
size_t imageBytesOf(ImageFormat format);

// The extensions a name may end in, for a message: ".dsk, .do, .po, .nib,
// .nb2 or .woz", the last joined by `last` (a message's own word for "or").
std::string knownExtensions(std::string_view last = "or");

// The reason a name of no known type is refused: "unknown image type (use
// .dsk, ...)".
std::string unknownTypeReason();

// What is wrong with a file of `size` bytes taken as `format` (one of a
// fixed size): its size, the size the format wants, and every size a type
// of ours has, so that a file of another type's size says which it is.
std::string sizeProblem(ImageFormat format, uint64_t size);

// The format named by the path's extension, compared without regard to
// case; nothing for any other name. Never Capture.
std::optional<ImageFormat> imageFormatOf(const std::string& path);

// As many of a file's first bytes as imageFormatOfFile looks at.
inline constexpr size_t kImageHeadBytes = 32;

// The format of a file whose first bytes are `head` (fewer when the file is
// shorter): WOZ and capture images by their signature, then the name's.
std::optional<ImageFormat> imageFormatOfFile(const std::string& path,
                                             std::span<const uint8_t> head);

// The format of a file the programs read or write as their own image: as
// imageFormatOfFile says (by name alone when `head` is empty), and a
// DOS-order sector image for a name of no known type.
ImageFormat programImageFormat(const std::string& path, std::span<const uint8_t> head = {});

// A DOS-order sector image (by its name, or a program's image of no known
// name) of exactly a .d13's size is a 13-sector image; every other format
// stays as it is.
ImageFormat sizedImageFormat(ImageFormat format, uint64_t size);
// What a program or the simulator says of a file taken as .d13 by its size.
std::string takenAsThirteenSectors(uint64_t size);

// The largest image file a loader takes: larger than any 5.25-inch image,
// so a bigger file is not one of ours. A capture image is read through its
// table and may be larger.
inline constexpr size_t kMaxImageBytes = 16 * 1024 * 1024;

// The diskette in an image held in memory. On failure returns nothing and
// sets `reason` to what is wrong (without the file's name).
std::optional<Diskette> parseImage(ImageFormat format, std::span<const uint8_t> data,
                                   std::string& reason);

// The image of a diskette in `format` (not Capture); what the format could
// not hold is described in lines appended to `warnings`. A format that names
// its creator (WOZ) names `program`, the program that writes the image.
std::vector<uint8_t> encodeImage(const Diskette& diskette, ImageFormat format,
                                 std::vector<std::string>& warnings, std::string_view program = {});

// What a file system on a sector image shows of it. The file-system layer
// above answers; this layer only asks, so that it never depends on what it
// asks about.
struct FileSystemFit {
    // Nothing on it that a sound file system of its kind never has.
    bool holdsTogether = false;
    // The sectors the file system keeps for itself and for its files.
    int sectorsHeld = 0;
};

class FileSystemCheck {
public:
    virtual ~FileSystemCheck() = default;
    // The file system on `dosOrder`, or nothing when none is known there.
    // `dosOrder`: whole track records in DOS order, at most 35; the tracks
    // past them are not known.
    virtual std::optional<FileSystemFit> fit(std::span<const uint8_t> dosOrder) const = 0;
};

// The order a sector image's sectors are taken in.
struct SectorOrderChoice {
    ImageFormat order = ImageFormat::DosOrder;  // DosOrder or ProdosOrder
    // Not the order the name says: a file system holds together in this
    // order and holds more there than any does in the name's.
    bool byContent = false;
};

// A sector image's records as its file holds them, named `named` (DosOrder
// or ProdosOrder; any other format stays as it is), are taken in the name's
// order, unless `check` finds a file system that holds together in the
// other order and holds more of the disk than any in the name's order
// does. Earlier versions of the suite wrote DOS order into files named .po.
// The two orders put sectors 0 and 15 of every track in the same place, so
// a DOS VTOC and a catalog's first sector read alike in both; read in the
// wrong order, the catalog's chain ends early or goes astray and its lists
// name nonsense, so the right order holds more, whether the wrong one holds
// together or not; and a catalog damaged on the disk, read in the right
// order, still holds more than the wrong order's piece of it. Other tools
// keep DOS 3.3 volumes in ProDOS order: their name's order is the right one
// and stays. Without a check, the name's order.
SectorOrderChoice chooseSectorOrder(ImageFormat named, std::span<const uint8_t> records,
                                    const FileSystemCheck* check);
// The same choice from what the file system showed in each order: `byName`
// in the name's order, `byOther` in the other one (`named` DosOrder or
// ProdosOrder).
SectorOrderChoice chooseSectorOrder(ImageFormat named, const std::optional<FileSystemFit>& byName,
                                    const std::optional<FileSystemFit>& byOther);
// The order other than `order` of a 16-sector image: ProDOS for DOS, DOS
// for ProDOS.
ImageFormat otherSectorOrder(ImageFormat order);

// Whole track records in DOS order, from records in `order`.
std::vector<uint8_t> dosOrderOf(std::span<const uint8_t> records, ImageFormat order);
// The same, turned about in the records' own bytes.
std::vector<uint8_t> dosOrderOf(std::vector<uint8_t>&& records, ImageFormat order);

// The line that says which order a sector image was taken in, when that is
// not its name's: "sectors in DOS order, as its file system shows, not in
// the ProDOS order its name says".
std::string sectorOrderNote(const SectorOrderChoice& choice);

// Reads an image file into a diskette, for the simulator. Sector images
// must be exactly 35 tracks and are laid out as standard DOS 3.3 tracks (a
// .d13's as DOS 3.2.1 lays them), a 16-sector one's order chosen with
// `check` (see chooseSectorOrder); a name of no known type without a
// signature is refused. On failure returns nothing and sets `error` to a
// line naming the file and the reason. What the loader took otherwise than
// the name says (a .dsk of a .d13's size, the other order of a sector
// image) is said in lines appended to `warnings`, when given. The file is
// only read.
std::optional<Diskette> loadDiskette(const std::string& path, std::string& error,
                                     std::vector<std::string>* warnings = nullptr,
                                     const FileSystemCheck* check = nullptr);

// Whether `path` holds one of trackraw's capture images, by its signature:
// the one kind of file no program puts another image in the place of, since
// its captures cannot be made again once the diskette is gone. False when
// the file is not there or cannot be read.
bool holdsCaptureImage(pc::FileSystem& files, const std::string& path);

// The file error that refuses to replace a capture image: 80, file exists.
pc::FileStatus captureImageKept();

// Writes `data` to a fresh file next to `path` and renames it over `path`,
// so that a half-written file never stands under that name and a failure
// leaves whatever was there. False with `error` ("cannot save PATH: ...")
// when it cannot.
bool replaceFile(const std::string& path, std::span<const uint8_t> data, std::string& error);

// The same for a file written a piece at a time as it is made: written to
// the fresh file as the pieces come, it takes the place of `path` when
// finished whole.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // After a failure nothing more is written.
    void write(std::span<const uint8_t> bytes);
    // The file closed and renamed over `path`; false with `error` ("cannot
    // save PATH: ...") when some of it failed, and then `path` is left as
    // it was.
    bool finish(std::string& error);

private:
    std::string path_;
    pc::FileStatus status_;
    std::unique_ptr<pc::File> file_;
};

// Writes the diskette as an image file of the type its name says. The data
// goes to a new file in the same folder that then replaces `path`, so a
// failed save leaves whatever was there before. Returns false with `error`
// set on failure; what the format could not hold (unreadable sectors, weak
// zones...) is described in lines appended to `warnings`. `program` is the
// program that saves, as encodeImage names it.
bool saveDiskette(const Diskette& diskette, const std::string& path, std::string& error,
                  std::vector<std::string>& warnings, std::string_view program = {});

// Why a track image does not hold a whole track at all: what is not in the
// image proves nothing of what the diskette had there. A WOZ holds every
// track, an unformatted one as a quarter its map leaves empty.
enum class TrackAbsence : uint8_t {
    None,
    NotInFile,     // a capture image without a capture of it
    FillOnly,      // a nibble image whose record of it is nothing but fill
    NoRevolution,  // a capture image none of whose captures of it goes once round
};

// An image as imgwrite and imgverify take it, read whole and checked.
struct ProgramImage {
    // The image's type; for a sector image the order its sectors were taken
    // in, which is not the name's when `orderByContent`.
    ImageFormat format = ImageFormat::DosOrder;
    bool orderByContent = false;
    // A sector image: its 35 records of sectorsPerTrack sectors, in DOS
    // logical order (a ProDOS-order file reordered) for 16, by number for 13.
    std::vector<uint8_t> sectors;
    int sectorsPerTrack = 16;
    // A DOS-order name taken as .d13 by the file's size (sizedImageFormat).
    bool takenBySize = false;
    // A track image: the diskette its tracks make; a .nib's tracks with the
    // self-sync zero cells the format dropped put back, a capture image's
    // from each track's best capture.
    Diskette diskette;
    // The quarter-track position each recording is centred on that the
    // image holds off the whole tracks 0 to 34 (between two tracks, or past
    // track 34), in the order of the quarters that hear them.
    std::vector<int> strayQuarters;
    // Descriptors of a capture image that cannot be right and were skipped.
    size_t skippedDescriptors = 0;
    // For a track image, the whole tracks it does not hold, by track.
    std::array<TrackAbsence, Diskette::kTracks> absent{};
};

// The records of a sector image.
inline constexpr int kImageRecords = Diskette::kTracks;

// Reads the image `path` through `files`, whatever its type (see above), and
// checks all of it; a sector image's order is chosen with `check` (see
// chooseSectorOrder). False on failure, with `status` as the file-error
// convention has it: the system's number when the file cannot be opened or
// closed; 100 when it cannot be read, when it is not of its type's size
// (a sector image of other than 143,360 bytes, whatever its name, but for a
// .d13's 116,480), or when a track image is damaged, with the reason.
bool readProgramImage(pc::FileSystem& files, const std::string& path, ProgramImage& image,
                      pc::FileStatus& status, const FileSystemCheck* check = nullptr);

}  // namespace formats
