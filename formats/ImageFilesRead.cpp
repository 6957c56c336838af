// The programs' reader of an image: through the platform's files, so that
// the file-error convention holds and tests can make any read fail.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "formats/CaptureTracks.h"
#include "formats/ImageFiles.h"
#include "formats/ImageFilesParts.h"
#include "formats/NibImage.h"
#include "formats/ThirteenSectors.h"
#include "formats/WozImage.h"

namespace formats {
namespace {

// One program image being read: the file, its name, and what fails.
class ImageRead {
public:
    ImageRead(pc::File& file, ProgramImage& image, pc::FileStatus& status,
              const FileSystemCheck* check)
        : file_(file), image_(image), status_(status), check_(check) {}

    bool read(const std::string& path) {
        uint64_t size = 0;
        if (!file_.size(size, status_)) return fail();
        std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kImageHeadBytes)));
        if (!readAt(0, head)) return fail();
        image_.format = programImageFormat(path, head);
        if (const ImageFormat sized = sizedImageFormat(image_.format, size);
            sized != image_.format) {
            image_.format = sized;
            image_.takenBySize = true;
        }
        image_.sectorsPerTrack = sectorsPerTrack(image_.format);
        // A type of a fixed size is that size or not that type: a longer
        // file is never taken for as many records as it happens to hold.
        if (const size_t bytes = imageBytesOf(image_.format); bytes != 0 && size != bytes)
            return damaged(sizeProblem(image_.format, size));
        switch (image_.format) {
            case ImageFormat::DosOrder:
            case ImageFormat::ProdosOrder:
            case ImageFormat::ThirteenSectors:
                return sectors();
            case ImageFormat::Capture:
                return captures();
            case ImageFormat::Nib:
            case ImageFormat::Nb2:
                return tracks(size);
            case ImageFormat::Woz:
                if (size > kMaxImageBytes)
                    return damaged("more than " + std::to_string(kMaxImageBytes) +
                                   " bytes, too large for a disk image");
                return tracks(size);
        }
        return false;
    }

private:
    bool readAt(uint64_t offset, std::span<uint8_t> into) {
        if (!file_.seek(offset, status_)) return false;
        return file_.read(into.data(), into.size(), status_) == into.size() && status_.ok();
    }
    // A read that failed is a short read, error 100, whatever else the
    // system said; its reason stays.
    bool fail() {
        status_.code = pc::dos::kDiskReadError;
        if (status_.reason.empty()) status_.reason = "the file cannot be read";
        return false;
    }
    bool damaged(std::string reason) {
        status_ = {pc::dos::kDiskReadError, std::move(reason)};
        return false;
    }

    // 35 records in order; a file that ends early all the same (it shrank
    // since its size was asked) is told by the records it holds.
    bool sectors() {
        const size_t recordBytes = size_t(image_.sectorsPerTrack) * kSectorBytes;
        image_.sectors.assign(kImageRecords * recordBytes, 0);
        if (!file_.seek(0, status_)) return fail();
        for (int record = 0; record < kImageRecords; ++record) {
            const std::span<uint8_t> into =
                std::span(image_.sectors).subspan(size_t(record) * recordBytes, recordBytes);
            status_ = {};
            if (file_.read(into.data(), into.size(), status_) != into.size() || !status_.ok()) {
                if (status_.ok() || status_.code == pc::dos::kDiskReadError)
                    status_.reason = "only " + std::to_string(record) + " whole records of " +
                                     std::to_string(recordBytes) + " bytes, " +
                                     std::to_string(kImageRecords) + " needed";
                return fail();
            }
        }
        const SectorOrderChoice order = chooseSectorOrder(image_.format, image_.sectors, check_);
        image_.format = order.order;
        image_.orderByContent = order.byContent;
        if (image_.format == ImageFormat::ProdosOrder)
            image_.sectors = dosOrderFromProdosOrder(
                std::span<const uint8_t>(image_.sectors).first<kSectorImageBytes>());
        return true;
    }

    bool tracks(uint64_t size) {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (!readAt(0, data)) return fail();
        std::string reason;
        auto diskette = parseImage(image_.format, data, reason);
        if (!diskette) return damaged(reason);
        image_.diskette = std::move(*diskette);
        if (image_.format == ImageFormat::Nib || image_.format == ImageFormat::Nb2) {
            const size_t record = data.size() / Diskette::kTracks;
            for (int t = 0; t < Diskette::kTracks; ++t)
                if (isFillOnly(std::span(data).subspan(t * record, record)))
                    image_.absent[t] = TrackAbsence::FillOnly;
        }
        strayRecordings();
        return true;
    }

    bool captures() {
        CaptureFile capture;
        const CaptureFileStatus read = readCaptureImage(file_, capture, status_);
        if (read == CaptureFileStatus::ReadFailed ||
            (read == CaptureFileStatus::NotCaptureImage && !status_.ok()))
            return fail();
        if (read != CaptureFileStatus::Ok) return damaged(captureFileProblem(read));
        image_.diskette = disketteFromCaptures(capture.blocks);
        image_.skippedDescriptors = capture.check.skipped.size();
        // Captures made between two tracks stand for no whole track.
        std::set<int> stray;
        std::array<bool, Diskette::kTracks> captured{};
        for (const CaptureBlock& b : capture.blocks) {
            const int track = captureTrack(b.desc);
            if (track < 0)
                stray.insert(2 * b.desc.Track);
            else
                captured[track] = true;
        }
        for (int t = 0; t < Diskette::kTracks; ++t)
            if (image_.diskette.at(4 * t) == nullptr)
                image_.absent[t] =
                    captured[t] ? TrackAbsence::NoRevolution : TrackAbsence::NotInFile;
        image_.strayQuarters.assign(stray.begin(), stray.end());
        return true;
    }

    // The recordings no whole track 0 to 34 hears, by the quarter they are
    // centred on.
    void strayRecordings() {
        const Diskette& d = image_.diskette;
        std::vector<bool> whole(d.tracks.size(), false);
        for (int t = 0; t < Diskette::kTracks; ++t)
            if (d.quarterMap[4 * t] < d.tracks.size()) whole[d.quarterMap[4 * t]] = true;
        std::vector<bool> named(d.tracks.size(), false);
        for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
            const uint8_t index = d.quarterMap[q];
            if (index >= d.tracks.size() || whole[index] || named[index]) continue;
            named[index] = true;
            image_.strayQuarters.push_back(static_cast<int>(std::lround(d.tracks[index].centre)));
        }
    }

    pc::File& file_;
    ProgramImage& image_;
    pc::FileStatus& status_;
    const FileSystemCheck* check_;
};

}  // namespace

bool readProgramImage(pc::FileSystem& files, const std::string& path, ProgramImage& image,
                      pc::FileStatus& status, const FileSystemCheck* check) {
    image = ProgramImage{};
    status = {};
    const std::unique_ptr<pc::File> file = files.open(path, pc::OpenMode::Read, status);
    if (!file) return false;
    const bool ok = ImageRead(*file, image, status, check).read(path);
    // The file is closed whatever the reading came to; its failure counts
    // only when the reading went well.
    const pc::FileStatus closed = file->close();
    if (ok && !closed.ok()) {
        status = closed;
        return false;
    }
    return ok;
}

}  // namespace formats
