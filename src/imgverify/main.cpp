#include "launch/Launch.h"
#include "src/imgverify/ImgVerify.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgverify", "IMAGE",
        "Reads the diskette in the drive as imgread does and compares every sector with\n"
        "IMAGE, for instance after imgwrite: a sector image (35 tracks x 16 sectors x\n"
        "256 bytes; DOS order, ProDOS order for .po, or the order its catalog shows),\n"
        "whose sectors of 0xBD are not compared, or the sectors the tracks of a track\n"
        "image (.woz, .nib, a trackraw capture image) decode to, a sector that its\n"
        "track lacks not compared.\n"
        "Esc ends the run after the current track.\n"
        "Exit codes of its own: 0 only when every compared sector is the same (after Esc:\n"
        "of the tracks read), 215 a sector differs from the image, 216 none differs but\n"
        "some could not be read; 100 also an image shorter than 35 records, or a track\n"
        "image that is damaged or not of its type's size."};
    return launch::main(info, argc, argv, launch::bodyOf<imgverify::ImgVerify>());
}
