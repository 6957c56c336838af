#include "launch/Launch.h"
#include "src/imgcat/ImgCat.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgcat",
        "[--apple] IMAGE",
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
        "Exit codes of its own: 0 every file whole, 218 files damaged or lost (or the\n"
        "catalog itself), 219 no file system known; 100 also a track image that is\n"
        "damaged or not of its type's size.",
        {.bridge = false, .own = {"--apple"}}};
    return launch::main(info, argc, argv, launch::fileBodyOf<imgcat::ImgCat>());
}
