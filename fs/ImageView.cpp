#include "fs/ImageView.h"

#include <algorithm>
#include <memory>

#include "formats/SectorImage.h"
#include "formats/TrackScanner.h"
#include "fs/OrderCheck.h"

namespace fs {

namespace {

// A sector image's whole records, however many the file holds up to 35,
// each read whole; a record cut short is not one.
bool readRecords(pc::File& file, uint64_t size, std::vector<uint8_t>& records,
                 pc::FileStatus& status) {
    const uint64_t whole =
        std::min<uint64_t>(size / formats::kTrackRecordBytes, formats::Diskette::kTracks);
    records.assign(static_cast<size_t>(whole) * formats::kTrackRecordBytes, 0);
    if (!file.seek(0, status)) return false;
    return file.read(records.data(), records.size(), status) == records.size() && status.ok();
}

}  // namespace

bool readImageView(pc::FileSystem& files, const std::string& path, ImageView& image,
                   pc::FileStatus& status) {
    image = ImageView{};
    status = {};
    const CatalogOrderCheck order;
    {
        const std::unique_ptr<pc::File> file = files.open(path, pc::OpenMode::Read, status);
        if (!file) return false;
        uint64_t size = 0;
        std::vector<uint8_t> head(formats::kImageHeadBytes);
        bool ok = file->size(size, status);
        if (ok) {
            head.resize(static_cast<size_t>(std::min<uint64_t>(size, head.size())));
            ok = file->read(head.data(), head.size(), status) == head.size() && status.ok();
        }
        if (ok) image.format = formats::programImageFormat(path, head);
        std::vector<uint8_t> records;
        const bool sectors = ok && !formats::holdsTracks(image.format);
        if (sectors) ok = readRecords(*file, size, records, status);
        const pc::FileStatus closed = file->close();
        if (!ok) {
            status.code = pc::dos::kDiskReadError;
            if (status.reason.empty()) status.reason = "the file cannot be read";
            return false;
        }
        if (!closed.ok()) {
            status = closed;
            return false;
        }
        if (sectors) {
            const formats::SectorOrderChoice choice =
                formats::chooseSectorOrder(image.format, records, &order);
            image.format = choice.order;
            image.orderByContent = choice.byContent;
            image.records = static_cast<int>(records.size() / formats::kTrackRecordBytes);
            image.view = viewOfDosOrderSectors(formats::dosOrderOf(records, choice.order));
            return true;
        }
    }
    formats::ProgramImage program;
    if (!formats::readProgramImage(files, path, program, status, &order)) return false;
    image.records = formats::Diskette::kTracks;
    image.view = viewOfDiskette(program.diskette);
    return true;
}

SectorView viewOfDiskette(const formats::Diskette& diskette) {
    SectorView view(formats::Diskette::kTracks, formats::kSectorsPerTrack);
    for (int t = 0; t < formats::Diskette::kTracks; ++t) {
        const formats::Track* track = diskette.at(4 * t);
        if (!track) continue;
        const auto sectors = formats::decodeSectors(track->bits, t);
        for (int p = 0; p < formats::kSectorsPerTrack; ++p)
            if (sectors[p]) view.set(t, formats::kDosLogicalOfPhysical[p], *sectors[p]);
    }
    return view;
}

SectorView viewOfVote(const formats::DiskDecision& decision) {
    SectorView view(formats::Diskette::kTracks, formats::kSectorsPerTrack);
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        for (int s = 0; s < formats::kSectorsPerTrack; ++s) {
            const formats::SectorDecision& d = decision[t].sectors[s];
            if (d.kind == formats::SectorDecision::Kind::NoMajority) {
                view.set(t, s, d.data);
                view.mark(t, s, SectorState::NotComparable);
            } else if (!d.filled()) {
                view.set(t, s, d.data);
            }
        }
    return view;
}

}  // namespace fs
