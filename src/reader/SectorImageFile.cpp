#include "src/reader/SectorImageFile.h"

#include <string>

#include "lib/pc/FileReport.h"

namespace reader {

void SectorImageFile::create(const std::string& fn) {
    fn_ = fn;
    pc::FileStatus status;
    fl_ = files_.open(fn_, pc::OpenMode::Create, status);
    if (!fl_) pc::failFile(console_, fn_, status);
}

void SectorImageFile::append(const tBuf& buf) {
    pc::FileStatus status;
    const size_t written = fl_->write(buf[0].data(), sizeof buf, status);
    if (written != sizeof buf) {
        // The system's words stay as the reason.
        status.code = pc::dos::kDiskWriteError;
        if (status.reason.empty()) status.reason = "the record was not written whole";
        pc::failFile(console_, fn_, status);
    }
}

void SectorImageFile::open(const std::string& fn) {
    fn_ = fn;
    recordsRead_ = 0;
    pc::FileStatus status;
    fl_ = files_.open(fn_, pc::OpenMode::Read, status);
    if (!fl_) pc::failFile(console_, fn_, status);
}

void SectorImageFile::read(tBuf& buf) {
    pc::FileStatus status;
    const size_t got = fl_->read(buf[0].data(), sizeof buf, status);
    if (got != sizeof buf) {
        // A file that simply ends early is told by the records it holds; a
        // failure of the system keeps the system's words.
        if (status.ok() || status.code == pc::dos::kDiskReadError)
            status.reason = "only " + std::to_string(recordsRead_) + " whole records of " +
                            std::to_string(sizeof buf) + " bytes, " +
                            std::to_string(kImageRecords) + " needed";
        status.code = pc::dos::kDiskReadError;
        pc::failFile(console_, fn_, status);
    }
    ++recordsRead_;
}

void SectorImageFile::close() {
    const pc::FileStatus status = fl_->close();
    fl_.reset();
    if (!status.ok()) pc::failFile(console_, fn_, status);
}

}  // namespace reader
