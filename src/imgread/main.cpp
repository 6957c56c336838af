#include "launch/Launch.h"
#include "src/imgread/ImgRead.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgread", "IMAGE",
        "Reads a 140 KB diskette through the bridge and saves it as a sector image\n"
        "(35 tracks x 16 sectors x 256 bytes, DOS order, ProDOS order for a .po name;\n"
        "unread sectors hold 0xBD). A .woz, .nib, .nb2 or .d13 name is refused before the\n"
        "drive starts (exit code 26): trackraw and rawconv make track images, and 13-sector\n"
        "images, whose sectors the bridge's sector frames do not carry."};
    return launch::main(info, argc, argv, launch::bodyOf<imgread::ImgRead>());
}
