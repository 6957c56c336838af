#include "launch/Launch.h"
#include "src/imgverify/ImgVerify.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgverify", "IMAGE",
        "Reads the diskette in the drive as imgread does and compares every sector with\n"
        "IMAGE, for instance after imgwrite: a sector image (35 tracks x 16 sectors x\n"
        "256 bytes; DOS order, ProDOS order for .po, or the order its catalog shows),\n"
        "whose sectors of 0xBD are not compared, or the sectors the tracks of a track\n"
        "image (.woz, .nib, .nb2, a trackraw capture image) decode to, a sector that\n"
        "its track lacks not compared.\n"
        "A 13-sector image (a .d13 of 35 x 13 x 256 bytes, or a track image whose tracks\n"
        "are mostly 13-sector ones) is compared with a diskette read track by track by\n"
        "raw captures, as trackraw takes them, on the same passes and retry rule.\n"
        "Esc ends the run after the current track. A signal (Ctrl-C) ends the track after\n"
        "the pass in progress; its sectors not read by then show ~~ and are no finding.\n"
        "Exit codes of its own: 0 only when every compared sector is the same (after Esc:\n"
        "of the tracks read), 215 a sector differs from the image, 216 none differs but\n"
        "some could not be read, 218 nothing was compared (the image holds no sector to\n"
        "compare with, or none it holds was read: a blank diskette); 100 also an image\n"
        "not of its type's size (a sector image is 143,360 bytes, a .d13 116,480, whatever\n"
        "the name), or a track image that is damaged."};
    return launch::main(info, argc, argv, launch::bodyOf<imgverify::ImgVerify>());
}
