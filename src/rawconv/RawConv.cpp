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
        console_.line("Укажите имя файла nibble-образа !");
        refuse(kExitNoFileName);
    }
    if (args.size() > 2) {
        console_.line(
            "Аргументов больше двух: укажите nibble-образ и, если нужно, файл результата.");
        refuse(kExitBadArguments);
    }
    const std::string output = args.size() == 2 ? args[1] : std::string();
    std::optional<formats::ImageFormat> format;
    if (args.size() == 2) {
        format = formats::imageFormatOf(output);
        if (output.empty() || !format) {
            console_.text("Тип файла \"");
            console_.text(output);
            console_.line("\" не известен: укажите .dsk, .do, .po, .woz или .nib.");
            refuse(kExitBadArguments);
        }
        if (files_.sameFile(input, output)) {
            console_.text("Файл \"");
            console_.text(output);
            console_.line("\" - это сам nibble-образ, писать в него нельзя.");
            refuse(kExitOutputIsInput);
        }
    }

    const formats::CaptureFile image = readInputImage(files_, console_, input);
    printFileSummary(console_, input, image);
    console_.flush();

    const std::vector<formats::CaptureUse> uses = formats::analyseCaptures(image.blocks);
    record_->captures(image.blocks, uses);
    if (!format) {
        printTrackReport(console_, image.blocks, formats::decideSectors(uses));
    } else if (*format == formats::ImageFormat::DosOrder ||
               *format == formats::ImageFormat::ProdosOrder) {
        writeSectorImage(files_, console_, output, *format, formats::decideSectors(uses));
    } else {
        writeTrackImage(files_, console_, diagnostics_, output, *format, image.blocks, uses);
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
