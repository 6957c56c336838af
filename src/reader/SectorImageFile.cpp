#include "src/reader/SectorImageFile.h"

#include <span>
#include <string>

#include "formats/SectorImage.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"

namespace reader {

void refuseTrackImageName(pc::Console& console, const std::string& fn) {
    const formats::ImageFormat format = formats::programImageFormat(fn);
    if (format == formats::ImageFormat::ThirteenSectors) {
        console.text("Файл \"");
        console.name(fn);
        console.line("\" - образ 13-секторного диска (.d13), а мост отдаёт секторы");
        console.line("только 16-секторного формата. Снимите дорожки программой trackraw");
        console.line("и сделайте из снимков образ .d13 программой rawconv.");
    } else if (formats::holdsTracks(format)) {
        console.text("Файл \"");
        console.name(fn);
        console.line("\" - образ дорожек (.woz, .nib, .nb2), а диск читается по секторам:");
        console.line("честный образ дорожек так не собрать. Снимите дорожки программой trackraw");
        console.line("и сделайте из снимков образ .woz или .nib программой rawconv.");
    } else {
        return;
    }
    console.flush();
    throw pc::Halt{kExitTrackImageName};
}

void SectorImageFile::create(const std::string& fn) {
    fn_ = fn;
    format_ = formats::programImageFormat(fn);
    if (formats::holdsCaptureImage(files_, fn_))
        pc::failFile(console_, fn_, formats::captureImageKept());
    pc::FileStatus status;
    fl_ = files_.openReplacing(fn_, status, pc::ReplaceTarget::RegularFile);
    if (!fl_) pc::failFile(console_, fn_, status);
}

void SectorImageFile::append(const tBuf& buf) {
    static_assert(sizeof(tBuf) == formats::kTrackRecordBytes);
    formats::TrackRecord record;
    const std::span<const uint8_t, formats::kTrackRecordBytes> logical(buf[0].data(), sizeof buf);
    if (format_ == formats::ImageFormat::ProdosOrder)
        record = formats::prodosTrackFromDosTrack(logical);
    else
        std::copy(logical.begin(), logical.end(), record.begin());
    pc::FileStatus status;
    const size_t written = fl_->write(record.data(), record.size(), status);
    if (written != record.size()) {
        // The system's words stay as the reason.
        status.code = pc::dos::kDiskWriteError;
        if (status.reason.empty()) status.reason = "the record was not written whole";
        pc::failFile(console_, fn_, status);
    }
    ++records_;
}

void SectorImageFile::keepAfterRefusal() {
    if (!fl_) return;
    if (records_ == 0) {
        fl_.reset();
        return;
    }
    close();
}

void SectorImageFile::close() {
    const pc::FileStatus status = fl_->close();
    fl_.reset();
    if (!status.ok()) pc::failFile(console_, fn_, status);
}

}  // namespace reader
