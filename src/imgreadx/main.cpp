#include "launch/Launch.h"
#include "src/imgreadx/ImgReadX.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{
        "imgreadx", "IMAGE",
        "Reads a 140 KB diskette through the bridge, persistently, and saves it as a sector\n"
        "image (35 tracks x 16 sectors x 256 bytes, DOS order; unread sectors hold 0xBD).\n"
        "A sector counts only after two identical intact reads; a track gets up to 40 tries,\n"
        "longer passes, head offsets both ways and sequencer table switches. A track is\n"
        "left after 10 link resets in a row. Esc ends the run after the current track, or\n"
        "between link resets."};
    return launch::main(
        info, argc, argv,
        [](pc::Pc& pc, record::Recorder& recorder, const std::vector<std::string>& args) {
            imgreadx::ImgReadX program(pc);
            program.recordTo(recorder);
            program.run(args);
        });
}
