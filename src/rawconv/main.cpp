#include <unistd.h>

#include <iostream>

#include "lib/pc/PosixFiles.h"
#include "lib/pc/Printable.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/ProcessStart.h"
#include "record/Sha256.h"
#include "src/rawconv/CommandLine.h"

int main(int argc, char** argv) {
    // As every program starts: a full pipe or a size limit is a write that
    // fails, and a signal asks the run to end in order.
    const pc::hw::ProcessStart start;
    const std::vector<std::string> argsWithName(argv, argv + argc);
    std::string error;
    const auto line = rawconv::parseCommandLine(argsWithName, error);
    if (!line) {
        std::cerr << "rawconv: " << pc::withoutTerminalControls(error) << "\n";
        return rawconv::kExitBadOptions;
    }
    if (line->help) {
        std::cout << rawconv::helpText();
        return 0;
    }
    if (line->version) {
        std::cout << "rawconv " << rawconv::kVersion << "\n";
        return 0;
    }
    const record::Sha256Preparation digests(!line->record.report.empty());
    pc::TerminalSink sink(line->encoding, stdout);
    pc::PosixFileSystem files;
    return rawconv::runRawConv(*line, sink, files, std::cerr,
                               {pc::colourWanted(STDERR_FILENO), sink.encoding()}, &start.stop());
}
