#include "src/rawconv/InputImage.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "formats/ImageFiles.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"
#include "src/rawconv/Texts.h"

namespace rawconv {
namespace {

[[noreturn]] void failEndsBeforeTable(pc::Console& console, const std::string& name,
                                      uint64_t size) {
    pc::failFile(
        console, name,
        {pc::dos::kDiskReadError, "файл кончается раньше оглавления: " + std::to_string(size) +
                                      " " + std::string(nounFor(size, kBytes)) + " из " +
                                      std::to_string(formats::kCaptureBlocksOffset)});
}

// A name that says it is a disk image (x.nib, x.dsk) is taken for a
// capture image easily, since trackraw calls its file an extended nibble
// image: the user is told what such a file is and where it goes.
void printImageTypeHint(pc::Console& console, const std::string& name) {
    const std::optional<formats::ImageFormat> format = formats::imageFormatOf(name);
    if (!format) return;
    const bool tracks = formats::holdsTracks(*format);
    console.text("Файлы ");
    console.name(std::filesystem::path(name).extension().string());
    console.text(tracks ? " - образы дорожек" : " - образы секторов");
    console.line(", а rawconv читает только образы захватов trackraw.");
    console.text(tracks ? "Образ дорожек" : "Образ секторов");
    console.text(" открывают программы с симулятором моста: --bridge=sim:");
    console.name(name);
    console.newline();
}

}  // namespace

formats::CaptureFile readInputImage(pc::FileSystem& files, pc::Console& console,
                                    const std::string& name) {
    pc::FileStatus status;
    std::unique_ptr<pc::File> file = files.open(name, pc::OpenMode::Read, status);
    if (!file) pc::failFile(console, name, status);
    uint64_t size = 0;
    if (!file->size(size, status)) pc::failFile(console, name, status);

    // trackraw reads the signature field whole before it looks at it, so a
    // file shorter than the field ends with 100 whatever it holds; rawconv
    // answers as trackraw does.
    if (size < formats::kCaptureSignatureBytes) failEndsBeforeTable(console, name, size);

    // The reader keeps the status of a read that failed, for the message.
    auto read = [&](uint64_t offset, std::span<uint8_t> into) {
        if (!file->seek(offset, status)) return false;
        return file->read(into.data(), into.size(), status) == into.size() && status.ok();
    };
    formats::CaptureFile image;
    const formats::CaptureFileStatus result = formats::readCaptureFile(size, read, image);
    switch (result) {
        case formats::CaptureFileStatus::Ok:
            break;
        case formats::CaptureFileStatus::NotCaptureImage:
            file->close();
            console.text("Файл \"");
            console.name(name);
            console.line("\" ни разу не похож на ожидаемый QOR-образ контроллера 140 кб.");
            printImageTypeHint(console, name);
            console.flush();
            throw pc::Halt{kExitNotCaptureImage};
        case formats::CaptureFileStatus::EndsBeforeTable:
            failEndsBeforeTable(console, name, size);
        case formats::CaptureFileStatus::ReadFailed:
            pc::failFile(console, name, status);
    }
    const pc::FileStatus closed = file->close();
    if (!closed.ok()) pc::failFile(console, name, closed);
    return image;
}

}  // namespace rawconv
