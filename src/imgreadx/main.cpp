#include "launch/Launch.h"
#include "src/imgreadx/ImgReadX.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgreadx", "IMAGE",
        "Reads a 140 KB diskette through the bridge, persistently, and saves it as a sector\n"
        "image (35 tracks x 16 sectors x 256 bytes, DOS order, ProDOS order for a .po\n"
        "name; unread sectors hold 0xBD). A .woz, .nib, .nb2 or .d13 name is refused before\n"
        "the drive starts (exit code 26): trackraw and rawconv make track images, and\n"
        "13-sector images, whose sectors the bridge's sector frames do not carry.\n"
        "A sector counts only after two identical intact reads; a track gets up to 40 tries,\n"
        "longer passes, head offsets both ways and sequencer table switches. A track is\n"
        "left after 10 link resets in a row. Esc ends the run after the current track: the\n"
        "keyboard is looked at once a track is written, also one left for its resets.\n"
        "The 16 columns are logical sectors 0 to 15 (the image's order); the line under\n"
        "them holds each sector's count of matching intact reads, marked + from 2 on (it\n"
        "is then stored); the two characters after the track number are the head offset."};
    return launch::main(info, argc, argv, launch::bodyOf<imgreadx::ImgReadX>());
}
