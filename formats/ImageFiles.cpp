#include "formats/ImageFiles.h"

#include <array>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/ImageFilesParts.h"
#include "formats/NibImage.h"
#include "formats/ThirteenSectors.h"
#include "formats/WozImage.h"
#include "lib/pc/PosixFiles.h"

namespace formats {

// Writes `data` to a fresh file next to `path` that then takes its place,
// as the platform's files replace a file. Messages name `path`, the file
// the user asked for, never the temporary one.
bool replaceFile(const std::string& path, std::span<const uint8_t> data, std::string& error) {
    FileReplacement file(path);
    file.write(data);
    return file.finish(error);
}

FileReplacement::FileReplacement(const std::string& path) : path_(path) {
    pc::PosixFileSystem files;
    file_ = files.openReplacing(path, status_);
}

// Dropped unfinished, the fresh file takes no place.
FileReplacement::~FileReplacement() = default;

void FileReplacement::write(std::span<const uint8_t> bytes) {
    if (file_ && status_.ok()) file_->write(bytes.data(), bytes.size(), status_);
}

bool FileReplacement::finish(std::string& error) {
    if (file_ && status_.ok()) status_ = file_->close();
    file_.reset();
    if (status_.ok()) return true;
    error = "cannot save " + path_ + ": " + status_.reason;
    return false;
}

bool holdsCaptureImage(pc::FileSystem& files, const std::string& path) {
    pc::FileStatus status;
    const std::unique_ptr<pc::File> file = files.open(path, pc::OpenMode::Read, status);
    if (!file) return false;
    std::array<uint8_t, kImageHeadBytes> head{};
    const size_t got = file->read(head.data(), head.size(), status);
    file->close();
    return imageFormatOfFile(path, std::span(head).first(got)) == ImageFormat::Capture;
}

pc::FileStatus captureImageKept() {
    return {pc::dos::kFileExists,
            "it holds a capture image of trackraw, which would be lost; give another name"};
}

size_t imageBytesOf(ImageFormat format) {
    for (const ImageType& type : kImageTypes)
        if (type.format == format) return type.bytes;
    return 0;
}

std::string knownExtensions(std::string_view last) {
    std::string out;
    const size_t n = std::size(kImageTypes);
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 == n) {
            out += ' ';
            out += last;
            out += ' ';
        } else if (i > 0) {
            out += ", ";
        }
        out += kImageTypes[i].extension;
    }
    return out;
}

std::string unknownTypeReason() {
    return "unknown image type (use " + knownExtensions() + ")";
}

std::string sizeProblem(ImageFormat format, uint64_t size) {
    // Every fixed size once, with the extensions of its types.
    std::string known;
    for (size_t i = 0; i < std::size(kImageTypes); ++i) {
        const size_t bytes = kImageTypes[i].bytes;
        if (bytes == 0 || std::any_of(kImageTypes, kImageTypes + i,
                                      [&](const ImageType& t) { return t.bytes == bytes; }))
            continue;
        if (!known.empty()) known += ", ";
        known += std::to_string(bytes);
        for (const ImageType& type : kImageTypes)
            if (type.bytes == bytes) {
                known += ' ';
                known += type.extension;
            }
    }
    std::string what = "an image";
    for (const ImageType& type : kImageTypes)
        if (type.format == format) what = type.what;
    return std::to_string(size) + " bytes, " + what + " holds " +
           std::to_string(imageBytesOf(format)) + " (known sizes: " + known + ")";
}

std::optional<ImageFormat> imageFormatOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const ImageType& type : kImageTypes)
        if (ext == type.extension) return type.format;
    return std::nullopt;
}

std::optional<ImageFormat> imageFormatOfFile(const std::string& path,
                                             std::span<const uint8_t> head) {
    static constexpr uint8_t kWozTail[] = {0xFF, 0x0A, 0x0D, 0x0A};
    if (head.size() >= 8 && head[0] == 'W' && head[1] == 'O' && head[2] == 'Z' &&
        (head[3] == '1' || head[3] == '2') &&
        std::equal(head.begin() + 4, head.begin() + 8, kWozTail))
        return ImageFormat::Woz;
    const CaptureSignature ours = captureSignature();
    const size_t compared = 1 + kCaptureSignatureText.size();
    if (head.size() >= compared && std::equal(ours.begin(), ours.begin() + compared, head.begin()))
        return ImageFormat::Capture;
    return imageFormatOf(path);
}

ImageFormat programImageFormat(const std::string& path, std::span<const uint8_t> head) {
    return imageFormatOfFile(path, head).value_or(ImageFormat::DosOrder);
}

ImageFormat sizedImageFormat(ImageFormat format, uint64_t size) {
    return format == ImageFormat::DosOrder && size == kThirteenImageBytes
               ? ImageFormat::ThirteenSectors
               : format;
}

std::string takenAsThirteenSectors(uint64_t size) {
    return std::to_string(size) + " bytes, the size of a 13-sector image: taken as .d13";
}

std::optional<Diskette> parseImage(ImageFormat format, std::span<const uint8_t> data,
                                   std::string& reason) {
    if (const size_t bytes = imageBytesOf(format); bytes != 0 && data.size() != bytes) {
        reason = sizeProblem(format, data.size());
        return std::nullopt;
    }
    switch (format) {
        case ImageFormat::ThirteenSectors:
            return thirteenImageToDiskette(data.first<kThirteenImageBytes>());
        case ImageFormat::DosOrder:
        case ImageFormat::ProdosOrder: {
            const auto sectors = data.first<kSectorImageBytes>();
            if (format == ImageFormat::ProdosOrder) {
                const std::vector<uint8_t> dos = dosOrderFromProdosOrder(sectors);
                return dosImageToDiskette(std::span(dos).first<kSectorImageBytes>());
            }
            return dosImageToDiskette(sectors);
        }
        case ImageFormat::Nib:
            return nibImageToDiskette(data, kNibTrackBytes);
        case ImageFormat::Nb2:
            return nibImageToDiskette(data, kNb2TrackBytes);
        case ImageFormat::Woz:
            return parseWoz(data, reason);
        case ImageFormat::Capture: {
            CaptureFile capture;
            const CaptureFileStatus status = readCaptureFile(data, capture);
            if (status != CaptureFileStatus::Ok) {
                reason = captureFileProblem(status);
                return std::nullopt;
            }
            return disketteFromCaptures(capture.blocks);
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> encodeImage(const Diskette& diskette, ImageFormat format,
                                 std::vector<std::string>& warnings, std::string_view program) {
    switch (format) {
        case ImageFormat::DosOrder:
            return disketteToDosImage(diskette, warnings);
        case ImageFormat::ProdosOrder:
            return prodosOrderFromDosOrder(
                std::span<const uint8_t>(disketteToDosImage(diskette, warnings))
                    .first<kSectorImageBytes>());
        case ImageFormat::Nib:
            return disketteToNibImage(diskette, kNibTrackBytes, warnings);
        case ImageFormat::Nb2:
            return disketteToNibImage(diskette, kNb2TrackBytes, warnings);
        case ImageFormat::Woz:
            return buildWoz2(diskette, warnings, program);
        case ImageFormat::ThirteenSectors:
            return disketteToThirteenImage(diskette, warnings);
        case ImageFormat::Capture:
            // Captures are what a drive delivered; a diskette does not make them.
            warnings.push_back("a capture image is only read, never written");
            return {};
    }
    return {};
}

SectorOrderChoice chooseSectorOrder(ImageFormat named, std::span<const uint8_t> records,
                                    const FileSystemCheck* check) {
    // Only the two orders of a 16-sector image are told apart.
    if (!check || (named != ImageFormat::DosOrder && named != ImageFormat::ProdosOrder))
        return {named, false};
    return chooseSectorOrder(named, check->fit(dosOrderOf(records, named)),
                             check->fit(dosOrderOf(records, otherSectorOrder(named))));
}

SectorOrderChoice chooseSectorOrder(ImageFormat named, const std::optional<FileSystemFit>& byName,
                                    const std::optional<FileSystemFit>& byOther) {
    if (byOther && byOther->holdsTogether &&
        byOther->sectorsHeld > (byName ? byName->sectorsHeld : 0))
        return {otherSectorOrder(named), true};
    return {named, false};
}

ImageFormat otherSectorOrder(ImageFormat order) {
    return order == ImageFormat::ProdosOrder ? ImageFormat::DosOrder : ImageFormat::ProdosOrder;
}

std::vector<uint8_t> dosOrderOf(std::span<const uint8_t> records, ImageFormat order) {
    if (order != ImageFormat::ProdosOrder)
        return dosOrderOf(std::vector<uint8_t>(records.begin(), records.end()), order);
    // Each sector is copied once, straight to its place in DOS order: the
    // records are not copied first and turned about after.
    const size_t tracks = std::min<size_t>(records.size() / kTrackRecordBytes, Diskette::kTracks);
    std::vector<uint8_t> dos(tracks * kTrackRecordBytes);
    for (size_t t = 0; t < tracks; ++t)
        dosTrackFromProdosTrack(records.subspan(t * kTrackRecordBytes).first<kTrackRecordBytes>(),
                                std::span(dos).subspan(t * kTrackRecordBytes).first<kTrackRecordBytes>());
    return dos;
}

std::vector<uint8_t> dosOrderOf(std::vector<uint8_t>&& records, ImageFormat order) {
    const size_t tracks = std::min<size_t>(records.size() / kTrackRecordBytes, Diskette::kTracks);
    std::vector<uint8_t> dos = std::move(records);
    dos.resize(tracks * kTrackRecordBytes);
    if (order != ImageFormat::ProdosOrder) return dos;
    for (size_t t = 0; t < tracks; ++t) {
        const TrackRecord track = dosTrackFromProdosTrack(
            std::span<const uint8_t>(dos).subspan(t * kTrackRecordBytes).first<kTrackRecordBytes>());
        std::copy(track.begin(), track.end(), dos.begin() + t * kTrackRecordBytes);
    }
    return dos;
}

std::string sectorOrderNote(const SectorOrderChoice& choice) {
    const bool dos = choice.order == ImageFormat::DosOrder;
    return std::string("sectors in ") + (dos ? "DOS" : "ProDOS") +
           " order, as its file system shows, not in the " + (dos ? "ProDOS" : "DOS") +
           " order its name says";
}

std::optional<Diskette> loadDiskette(const std::string& path, std::string& error,
                                     std::vector<std::string>* warnings,
                                     const FileSystemCheck* check) {
    // A capture image is known by its signature, whatever its name, and is
    // read through its table, however large the file.
    {
        pc::PosixFileSystem files;
        pc::FileStatus status;
        const std::unique_ptr<pc::File> file = files.open(path, pc::OpenMode::Read, status);
        CaptureFile capture;
        // A file that cannot be opened here is reported by the read below.
        if (file) {
            const CaptureFileStatus read = readCaptureImage(*file, capture, status);
            if (read == CaptureFileStatus::Ok) return disketteFromCaptures(capture.blocks);
            if (read == CaptureFileStatus::ReadFailed) {
                error = "cannot read " + path + ": " + status.reason;
                return std::nullopt;
            }
            if (read != CaptureFileStatus::NotCaptureImage) {
                error = path + ": " + captureFileProblem(read);
                return std::nullopt;
            }
        }
    }
    std::vector<uint8_t> data;
    if (!pc::readRegularFile(path, kMaxImageBytes, "a disk image", data, error))
        return std::nullopt;
    auto format =
        imageFormatOfFile(path, std::span(data).first(std::min(data.size(), kImageHeadBytes)));
    if (!format) {
        error = path + ": " + unknownTypeReason();
        return std::nullopt;
    }
    if (const ImageFormat sized = sizedImageFormat(*format, data.size()); sized != *format) {
        format = sized;
        if (warnings) warnings->push_back(takenAsThirteenSectors(data.size()));
    }
    if (data.size() == kSectorImageBytes) {
        const SectorOrderChoice choice = chooseSectorOrder(*format, data, check);
        format = choice.order;
        if (choice.byContent && warnings) warnings->push_back(sectorOrderNote(choice));
    }
    std::string reason;
    auto diskette = parseImage(*format, data, reason);
    if (!diskette) error = path + ": " + reason;
    return diskette;
}

bool saveDiskette(const Diskette& diskette, const std::string& path, std::string& error,
                  std::vector<std::string>& warnings, std::string_view program) {
    const auto format = imageFormatOf(path);
    if (!format) {
        error = path + ": " + unknownTypeReason();
        return false;
    }
    const std::vector<uint8_t> data = encodeImage(diskette, *format, warnings, program);
    return replaceFile(path, data, error);
}

}  // namespace formats
