#include "src/rawconv/RawConv.h"

#include <algorithm>
#include <memory>

#include "formats/CaptureTracks.h"
#include "formats/ImageFiles.h"
#include "formats/SectorVote.h"
#include "lib/pc/Halt.h"
#include "src/rawconv/FileSummary.h"
#include "src/rawconv/ImageOutput.h"
#include "src/rawconv/InputImage.h"
#include "src/rawconv/TrackReport.h"

namespace rawconv {

// Throwing skips the flush at the end of run, so the message is flushed here first.
void RawConv::refuse(int code) {
    console_.flush();
    throw pc::Halt{code};
}

void RawConv::refuseKind(const std::string& output, formats::Encoding code) {
    console_.newline();
    if (code == formats::Encoding::SixAndTwo) {
        console_.line("Диск в захватах - 13-секторный (DOS 3.1 - 3.2.1): его секторы");
        console_.text("записываются в образ .d13, а не в \"");
        console_.name(output);
        console_.line("\". Ничего не записано.");
    } else {
        console_.line("Диск в захватах - 16-секторный: его секторы записываются в образ");
        console_.text(".dsk, .do или .po, а не в \"");
        console_.name(output);
        console_.line("\". Ничего не записано.");
    }
    refuse(kExitBadArguments);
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
            console_.name(output);
            console_.line("\" - это сам образ захватов, писать в него нельзя.");
            refuse(kExitOutputIsInput);
        }
        format = formats::imageFormatOf(output);
        if (output.empty() || !format) {
            console_.text("Тип файла \"");
            console_.name(output);
            console_.text("\" не известен: укажите ");
            console_.text(formats::knownExtensions("или"));
            console_.line(".");
            refuse(kExitBadArguments);
        }
    }

    // Shared with the run record, which may look at the captures beside
    // the rest of the run.
    const std::shared_ptr<const formats::CaptureFile> held =
        std::make_shared<const formats::CaptureFile>(readInputImage(files_, console_, input));
    const formats::CaptureFile& image = *held;
    std::optional<OutputFile> out;
    if (format) out.emplace(files_, console_, output);
    printFileSummary(console_, input, image);
    console_.flush();
    // A stop ends the run between its steps; the OUT that was there stays,
    // and the new one is dropped unwritten.
    if (stopped()) return;

    // Only a track image needs the revolutions; the report and a sector
    // image are decided from the reads alone.
    const bool trackImage = format && formats::holdsTracks(*format);
    const auto analysed =
        std::make_shared<const std::vector<formats::CaptureUse>>(formats::analyseCaptures(
            image.blocks, trackImage ? formats::CaptureAnalysis::ReadsAndRevolutions
                                     : formats::CaptureAnalysis::Reads));
    const std::vector<formats::CaptureUse>& uses = *analysed;
    // One vote for everything that needs it: the report, the image and the
    // run record.
    const formats::DiskDecision decision = formats::decideSectors(uses);
    record_->captures(held, analysed, decision);
    if (stopped()) return;
    if (!format) {
        printTrackReport(console_, image.blocks, decision);
    } else if (trackImage) {
        writeTrackImage(console_, diagnostics_, *out, *format, image.blocks, uses, decision);
    } else {
        // A sector image holds one kind of track: the captures' diskette
        // must be of that kind, or nothing is written.
        const formats::Encoding code = *format == formats::ImageFormat::ThirteenSectors
                                           ? formats::Encoding::FiveAndThree
                                           : formats::Encoding::SixAndTwo;
        if (formats::diskEncoding(decision) != code) refuseKind(output, code);
        // A track whose reads are mostly of the other kind gives the image
        // those of its reads that are of the image's.
        if (std::any_of(decision.begin(), decision.end(),
                        [code](const formats::TrackDecision& t) { return t.encoding != code; }))
            writeSectorImage(console_, *out, *format, formats::decideSectors(uses, code));
        else
            writeSectorImage(console_, *out, *format, decision);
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
