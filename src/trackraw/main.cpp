#include "launch/Launch.h"
#include "src/trackraw/TrackRaw.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "trackraw", "IMAGE [FIRST [LAST]]",
        "Captures the raw byte stream of each track, pass after pass, and keeps every capture\n"
        "in a capture image (a signature, a table of 5250 block descriptors, the blocks);\n"
        "a later run with the same file adds to it. The tracks FIRST to LAST (0 to 34,\n"
        "decimal or $hex), FIRST alone, or all 35 when neither is given are swept four times.\n"
        "Enter ends the current track, Esc the run; keys are looked at after each stored\n"
        "pass and when a track is left after 10 link resets in a row. The 16 columns are\n"
        "physical sectors 0 to 15 as the address fields number them, not the logical order\n"
        "of imgread and imgreadx; a track whose address fields are D5 AA B5 (13 sectors,\n"
        "DOS 3.2) shows 13. A full table takes no more captures: use a new file.\n"
        "Its own exit codes: 23 and 233 the second or third argument is not a track\n"
        "number, 32 another run has the file open, 100 also a file too short for the\n"
        "table, 103 the file exists but cannot be opened, 142 it is not a capture image."};
    return launch::main(info, argc, argv, launch::bodyOf<trackraw::TrackRaw>());
}
