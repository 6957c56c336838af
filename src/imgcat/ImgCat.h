// imgcat: the catalog of a diskette image, as DOS's CATALOG shows one (lock,
// type, sectors, name), with what the image does not know of each file: how
// many of its sectors, and which; and in the end how many files are whole,
// damaged and lost. It needs no bridge: it reads one image of any type the
// suite knows and writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fs/Catalog.h"
#include "fs/DiskText.h"
#include "fs/ImageView.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "record/Recorder.h"

namespace imgcat {

// The command line and what --help says of it.
inline constexpr std::string_view kUsage = "[--apple] IMAGE";
inline constexpr std::string_view kAppleOption = "--apple";
inline constexpr std::string_view kDescription =
    "Lists the catalog of IMAGE, of any type the suite knows (.dsk/.do, .po,\n"
    ".woz, .nib, a trackraw capture image), as DOS's CATALOG shows one: each\n"
    "file's lock, type, sectors and name. It knows DOS 3.3 (and the Agat's DOS)\n"
    "and ProDOS, with its subdirectories. A sector image's sectors of 0xBD are not\n"
    "known, a track image's sectors are those its tracks decode to; for a file\n"
    "with sectors not known it says how many and which, and a summary counts the\n"
    "files whole, damaged and lost and the sectors outside every file. A sector\n"
    "image is read in the order its catalog shows. Needs no bridge.\n"
    "  --apple              DOS names as an Apple II shows them (by default in\n"
    "                       the Agat's characters: E0-FF are Cyrillic capitals)\n"
    "Exit codes of its own: 0 every file whole, 219 files damaged or lost (or the\n"
    "catalog itself), 220 no file system known; 100 also a track image that is\n"
    "damaged or not of its type's size.";

inline constexpr int kExitNoFileName = 100;
// The catalog was read, but files in it are damaged or lost, or the catalog
// itself is (a sector of it not known, a pointer that cannot be right).
inline constexpr int kExitDamaged = 219;
// No file system known on the image.
inline constexpr int kExitNoFileSystem = 220;

class ImgCat {
public:
    ImgCat(pc::Console& console, pc::FileSystem& files) : console_(console), files_(files) {}

    // The whole run for the program's arguments: [--apple] IMAGE. Ends by
    // returning (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    void recordTo(record::Recorder& recorder) { record_ = &recorder; }

private:
    void showHead();
    void showFile(const fs::FileEntry& file, int index);
    void showProblems();
    void showSummary();
    // The sectors (DOS) or blocks (ProDOS) of a list, as ranges by track.
    std::string placesText(const fs::FileEntry& file) const;
    std::string placeText(const fs::Place& place) const;
    std::string problemText(const fs::Problem& problem) const;
    std::string fileName(int index) const;
    [[noreturn]] void halt(int code);

    pc::Console& console_;
    pc::FileSystem& files_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;

    std::string fn;
    fs::Charset charset_ = fs::Charset::Agat;
    fs::ImageView image_;
    fs::Catalog catalog_;
};

}  // namespace imgcat
