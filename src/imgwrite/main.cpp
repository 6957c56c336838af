#include "launch/Launch.h"
#include "src/imgwrite/ImgWrite.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgwrite", "[-f] IMAGE",
        "Writes a sector image (35 tracks x 16 sectors x 256 bytes, DOS order) to a diskette,\n"
        "track at once, formatting each track. -f leaves out tracks that hold only 0xBD.\n"
        "A track is tried at most 10 times; then the run ends with exit code 214.\n"
        "Esc ends the run after the current track, or between attempts at a failing one.\n"
        "Exit codes of its own: 213 the diskette is write-protected, 214 a track could not\n"
        "be written, 231 the bridge reports a transfer time below 203 ms; 100 also an\n"
        "image shorter than 35 records."};
    return launch::main(
        info, argc, argv,
        [](pc::Pc& pc, record::Recorder& recorder, const std::vector<std::string>& args) {
            imgwrite::ImgWrite program(pc);
            program.recordTo(recorder);
            program.run(args);
        });
}
