#include "src/rawconv/RawConv.h"

#include "formats/CaptureTracks.h"
#include "formats/ImageFiles.h"
#include "formats/SectorVote.h"
#include "lib/pc/Halt.h"
#include "src/rawconv/FileSummary.h"
#include "src/rawconv/ImageOutput.h"
#include "src/rawconv/InputImage.h"
#include "src/rawconv/TrackReport.h"

namespace rawconv {

void RawConv::refuse(int code) {
    console_.flush();
    throw pc::Halt{code};
}

void RawConv::run(const std::vector<std::string>& args) {
    // Names are used as given: no extension is added, nothing is cut off.
    const std::string input = args.empty() ? std::string() : args[0];
    if (input.empty()) {
        console_.line("Укажите имя файла образа захватов !");
        refuse(kExitNoFileName);
    }
    if (args.size() > 2) {
        console_.line(
            "Аргументов больше двух: укажите образ захватов и, если нужно, файл результата.");
        refuse(kExitBadArguments);
    }
    const std::string output = args.size() == 2 ? args[1] : std::string();
    std::optional<formats::ImageFormat> format;
    if (args.size() == 2) {
        // The input under any name comes first: whatever its extension,
        // the answer is that it is the input.
        if (files_.sameFile(input, output)) {
            console_.text("Файл \"");
            console_.text(output);
            console_.line("\" - это сам образ захватов, писать в него нельзя.");
            refuse(kExitOutputIsInput);
        }
        format = formats::imageFormatOf(output);
        if (output.empty() || !format) {
            console_.text("Тип файла \"");
            console_.text(output);
            console_.text("\" не известен: укажите ");
            console_.text(formats::knownExtensions("или"));
            console_.line(".");
            refuse(kExitBadArguments);
        }
    }

    const formats::CaptureFile image = readInputImage(files_, console_, input);
    std::optional<OutputFile> out;
    if (format) out.emplace(files_, console_, output);
    printFileSummary(console_, input, image);
    console_.flush();

    // Only a track image needs the revolutions; the report and a sector
    // image are decided from the reads alone.
    const bool trackImage = format && formats::holdsTracks(*format);
    const std::vector<formats::CaptureUse> uses = formats::analyseCaptures(
        image.blocks, trackImage ? formats::CaptureAnalysis::ReadsAndRevolutions
                                 : formats::CaptureAnalysis::Reads);
    record_->captures(image.blocks, uses);
    if (!format) {
        printTrackReport(console_, image.blocks, formats::decideSectors(uses));
    } else if (trackImage) {
        writeTrackImage(console_, diagnostics_, *out, *format, image.blocks, uses);
    } else {
        writeSectorImage(console_, *out, *format, formats::decideSectors(uses));
    }

    if (!image.check.skipped.empty()) {
        console_.text("Пропущено описателей: ");
        console_.number(static_cast<long long>(image.check.skipped.size()));
        console_.line(" (см. выше).");
        refuse(kExitSkipped);
    }
    console_.flush();
}

}  // namespace rawconv
