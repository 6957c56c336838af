#include "formats/ImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/NibImage.h"
#include "formats/WozImage.h"
#include "lib/pc/PosixFiles.h"

namespace formats {
namespace {

std::string errnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace

// The fresh file gets a short name of its own in the same folder, so that
// the rename stays within one file system and a target whose name is as
// long as a folder allows (255 bytes) still works. Messages name `path`,
// the file the user asked for, never the temporary one.
bool replaceFile(const std::string& path, std::span<const uint8_t> data, std::string& error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const auto fail = [&](int err) {
        error = "cannot save " + path + ": " + errnoText(err);
        return false;
    };
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name =
            ".lork" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        temp = (folder / name).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(errno);
    size_t done = 0;
    int err = pc::writeAll(fd, data.data(), data.size(), done);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    return true;
}

namespace {

// A capture image is read through its table, block by block, so that only
// the listed captures are held, however large the file. Nothing, without an
// error, when the file does not begin as one (or cannot be read at all,
// which the loaders of the other formats then report).
std::optional<Diskette> loadCaptureImage(const std::string& path, bool& isCapture,
                                         std::string& error) {
    isCapture = false;
    // The platform's files take only a regular file, opened without waiting:
    // a FIFO would hold the open up forever.
    pc::PosixFileSystem files;
    pc::FileStatus fileStatus;
    const std::unique_ptr<pc::File> file = files.open(path, pc::OpenMode::Read, fileStatus);
    uint64_t size = 0;
    if (!file || !file->size(size, fileStatus)) return std::nullopt;
    // The reader keeps the status of a read that failed, for the message.
    bool beginningRead = false;
    auto read = [&](uint64_t offset, std::span<uint8_t> into) {
        if (!file->seek(offset, fileStatus) ||
            file->read(into.data(), into.size(), fileStatus) != into.size() || !fileStatus.ok())
            return false;
        beginningRead = beginningRead || offset == 0;
        return true;
    };
    CaptureFile capture;
    const CaptureFileStatus status = readCaptureFile(size, read, capture);
    if (status == CaptureFileStatus::NotCaptureImage || !beginningRead) return std::nullopt;
    isCapture = true;
    if (status == CaptureFileStatus::EndsBeforeTable) {
        error = path + ": a capture image that ends before its table";
        return std::nullopt;
    }
    if (status == CaptureFileStatus::ReadFailed) {
        error = "cannot read " + path + ": " + fileStatus.reason;
        return std::nullopt;
    }
    return disketteFromCaptures(capture.blocks);
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".dsk" || ext == ".do") return ImageFormat::DosOrder;
    if (ext == ".po") return ImageFormat::ProdosOrder;
    if (ext == ".nib") return ImageFormat::Nib;
    if (ext == ".woz") return ImageFormat::Woz;
    return std::nullopt;
}

std::optional<Diskette> parseImage(ImageFormat format, std::span<const uint8_t> data,
                                   std::string& reason) {
    switch (format) {
        case ImageFormat::DosOrder:
        case ImageFormat::ProdosOrder: {
            if (data.size() != kSectorImageBytes) {
                reason = std::to_string(data.size()) + " bytes, a sector image holds " +
                         std::to_string(kSectorImageBytes);
                return std::nullopt;
            }
            const auto sectors = data.first<kSectorImageBytes>();
            if (format == ImageFormat::ProdosOrder) {
                const std::vector<uint8_t> dos = dosOrderFromProdosOrder(sectors);
                return dosImageToDiskette(std::span(dos).first<kSectorImageBytes>());
            }
            return dosImageToDiskette(sectors);
        }
        case ImageFormat::Nib:
            if (data.size() != kNibImageBytes) {
                reason = std::to_string(data.size()) + " bytes, a .nib image holds " +
                         std::to_string(kNibImageBytes);
                return std::nullopt;
            }
            return nibImageToDiskette(data.first<kNibImageBytes>());
        case ImageFormat::Woz:
            return parseWoz(data, reason);
    }
    return std::nullopt;
}

std::vector<uint8_t> encodeImage(const Diskette& diskette, ImageFormat format,
                                 std::vector<std::string>& warnings) {
    switch (format) {
        case ImageFormat::DosOrder:
            return disketteToDosImage(diskette, warnings);
        case ImageFormat::ProdosOrder:
            return prodosOrderFromDosOrder(
                std::span<const uint8_t>(disketteToDosImage(diskette, warnings))
                    .first<kSectorImageBytes>());
        case ImageFormat::Nib:
            return disketteToNibImage(diskette, warnings);
        case ImageFormat::Woz:
            return buildWoz2(diskette, warnings);
    }
    return {};
}

std::optional<Diskette> loadDiskette(const std::string& path, std::string& error) {
    // A capture image is known by its signature, whatever its name.
    bool isCapture = false;
    auto captured = loadCaptureImage(path, isCapture, error);
    if (isCapture) return captured;

    const auto format = imageFormatOf(path);
    if (!format) {
        error = path + ": unknown image type (use .dsk, .do, .po, .nib or .woz)";
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    if (!pc::readRegularFile(path, kMaxImageBytes, "a disk image", data, error))
        return std::nullopt;
    std::string reason;
    auto diskette = parseImage(*format, data, reason);
    if (!diskette) error = path + ": " + reason;
    return diskette;
}

bool saveDiskette(const Diskette& diskette, const std::string& path, std::string& error,
                  std::vector<std::string>& warnings) {
    const auto format = imageFormatOf(path);
    if (!format) {
        error = path + ": unknown image type (use .dsk, .do, .po, .nib or .woz)";
        return false;
    }
    const std::vector<uint8_t> data = encodeImage(diskette, *format, warnings);
    return replaceFile(path, data, error);
}

}  // namespace formats
