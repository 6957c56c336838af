#include "fs/ImageView.h"

#include <algorithm>
#include <memory>

#include "formats/SectorImage.h"
#include "formats/ThirteenSectors.h"
#include "formats/TrackScanner.h"
#include "fs/OrderCheck.h"

namespace fs {

namespace {

// A sector image's whole records of `recordBytes`, however many the file
// holds up to 35, each read whole; a record cut short is not one.
bool readRecords(pc::File& file, uint64_t size, size_t recordBytes, std::vector<uint8_t>& records,
                 pc::FileStatus& status) {
    const uint64_t whole = std::min<uint64_t>(size / recordBytes, formats::Diskette::kTracks);
    records.assign(static_cast<size_t>(whole) * recordBytes, 0);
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
        // A DOS-order name of a .d13's size is one, as the type layer has it.
        if (ok)
            image.format = formats::sizedImageFormat(formats::programImageFormat(path, head), size);
        std::vector<uint8_t> records;
        const bool sectors = ok && !formats::holdsTracks(image.format);
        const int perTrack = formats::sectorsPerTrack(image.format);
        // A sector image longer than its type's size is some other file; a
        // shorter one is what a read ended early leaves, and its tracks are
        // taken as far as they go.
        if (sectors && size > formats::imageBytesOf(image.format)) {
            file->close();
            status = {pc::dos::kDiskReadError, formats::sizeProblem(image.format, size)};
            return false;
        }
        if (sectors)
            ok = readRecords(*file, size, size_t(perTrack) * kSectorBytes, records, status);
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
            image.records = static_cast<int>(records.size() / (size_t(perTrack) * kSectorBytes));
            // A .d13's records hold each track's sectors by number, which is
            // how DOS 3.2 numbers them too.
            if (perTrack == formats::kThirteenSectors) {
                image.view =
                    viewOfDosOrderSectors(std::move(records), formats::Diskette::kTracks, perTrack);
                return true;
            }
            // Both orders are looked at as views of their own, and the one
            // taken is kept: the image's bytes are read once and turned
            // about once.
            const formats::ImageFormat named = image.format;
            SectorView other = viewOfDosOrderSectors(
                formats::dosOrderOf(records, formats::otherSectorOrder(named)));
            SectorView byName = viewOfDosOrderSectors(formats::dosOrderOf(std::move(records), named));
            const formats::SectorOrderChoice choice =
                formats::chooseSectorOrder(named, fileSystemFit(byName), fileSystemFit(other));
            image.format = choice.order;
            image.orderByContent = choice.byContent;
            image.view = choice.byContent ? std::move(other) : std::move(byName);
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
    // A diskette of 13-sector tracks, when most of its recorded whole tracks
    // are written in 5-and-3, as imgverify tells one.
    int thirteen = 0, recorded = 0;
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        if (const formats::Track* track = diskette.at(4 * t)) {
            ++recorded;
            thirteen += formats::trackEncoding(track->bits) == formats::Encoding::FiveAndThree;
        }
    const bool fiveAndThree = 2 * thirteen > recorded;
    SectorView view(formats::Diskette::kTracks,
                    fiveAndThree ? formats::kThirteenSectors : formats::kSectorsPerTrack);
    for (int t = 0; t < formats::Diskette::kTracks; ++t) {
        const formats::Track* track = diskette.at(4 * t);
        if (!track) continue;
        if (fiveAndThree) {
            const auto sectors = formats::decodeThirteenSectors(track->bits, t);
            for (int s = 0; s < formats::kThirteenSectors; ++s)
                if (sectors.intact(s)) view.set(t, s, sectors.data(s));
            continue;
        }
        const auto sectors = formats::decodeSectors(track->bits, t);
        for (int p = 0; p < formats::kSectorsPerTrack; ++p)
            if (sectors.intact(p)) view.set(t, formats::kDosLogicalOfPhysical[p], sectors.data(p));
    }
    return view;
}

SectorView viewOfVote(const formats::DiskDecision& decision) {
    // 13 sectors a track when the vote found every track it decided so.
    int thirteen = 0, decided = 0;
    for (const formats::TrackDecision& track : decision)
        if (track.captures > 0) {
            ++decided;
            thirteen += track.sectorCount() == formats::kThirteenSectors;
        }
    const int perTrack =
        decided > 0 && thirteen == decided ? formats::kThirteenSectors : formats::kSectorsPerTrack;
    SectorView view(formats::Diskette::kTracks, perTrack);
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        for (int s = 0; s < std::min(perTrack, decision[t].sectorCount()); ++s) {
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
