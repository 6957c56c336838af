#include "launch/Launch.h"
#include "src/imgread/ImgRead.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgread", "IMAGE",
        "Reads a 140 KB diskette through the bridge and saves it as a sector image\n"
        "(35 tracks x 16 sectors x 256 bytes, DOS order; unread sectors hold 0xBD)."};
    return launch::main(
        info, argc, argv,
        [](pc::Pc& pc, record::Recorder& recorder, const std::vector<std::string>& args) {
            imgread::ImgRead program(pc);
            program.recordTo(recorder);
            program.run(args);
        });
}
