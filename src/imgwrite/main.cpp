#include "launch/Launch.h"
#include "src/imgwrite/ImgWrite.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgwrite", "[-f] IMAGE",
        "Writes an image to a diskette, track at once, formatting each track. A sector\n"
        "image (35 tracks x 16 sectors x 256 bytes; DOS order, ProDOS order for .po, or\n"
        "the order its catalog shows) is written as standard tracks, a .d13 (35 x 13 x\n"
        "256 bytes, also a .dsk of that size) as DOS 3.2.1 lays 13-sector tracks; a track\n"
        "image (.woz, .nib, .nb2, a trackraw capture image; a WOZ or capture image\n"
        "whatever its name) track by track as it holds them. A sector image is 143,360\n"
        "bytes, a .d13 116,480, whatever its name; a file of another size, or of a track\n"
        "image's, is refused.\n"
        "The whole image is read and checked before the drive starts. -f leaves out\n"
        "tracks that hold only 0xBD, and the tracks a track image leaves unformatted.\n"
        "A track a track image does not hold at all is named and left as it was.\n"
        "A track is tried at most 10 times; then the run ends with exit code 214.\n"
        "Esc ends the run after the current track, or between attempts at a failing one.\n"
        "Exit codes of its own: 213 the diskette is write-protected, 214 a track could not\n"
        "be written, 217 a track of a track image could not be written faithfully (a weak\n"
        "spot in a field, or fields longer than a revolution; named, left as it was, the\n"
        "others written), 231 the bridge reports a transfer time below 203 ms; 100 also\n"
        "an image not of its type's size, or a track image that is damaged."};
    return launch::main(info, argc, argv, launch::bodyOf<imgwrite::ImgWrite>());
}
