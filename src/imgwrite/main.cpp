#include "launch/Launch.h"
#include "src/imgwrite/ImgWrite.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgwrite", "[-f] IMAGE",
        "Writes an image to a diskette, track at once, formatting each track. A sector\n"
        "image (35 tracks x 16 sectors x 256 bytes; DOS order, ProDOS order for .po, or\n"
        "the order its catalog shows) is written as standard tracks; a track image\n"
        "(.woz, .nib, a trackraw capture image; a WOZ or capture image whatever its\n"
        "name) track by track as it holds them.\n"
        "The whole image is read and checked before the drive starts. -f leaves out\n"
        "tracks that hold only 0xBD, and the tracks a track image leaves unformatted.\n"
        "A track is tried at most 10 times; then the run ends with exit code 214.\n"
        "Esc ends the run after the current track, or between attempts at a failing one.\n"
        "Exit codes of its own: 213 the diskette is write-protected, 214 a track could not\n"
        "be written, 217 a track of a track image could not be written faithfully (named,\n"
        "left as it was; the others written), 231 the bridge reports a transfer time\n"
        "below 203 ms; 100 also an image shorter than 35 records, or a track image that\n"
        "is damaged or not of its type's size."};
    return launch::main(info, argc, argv, launch::bodyOf<imgwrite::ImgWrite>());
}
