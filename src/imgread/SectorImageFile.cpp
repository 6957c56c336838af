#include "src/imgread/SectorImageFile.h"

#include "lib/pc/FileReport.h"

namespace imgread {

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

void SectorImageFile::close() {
    const pc::FileStatus status = fl_->close();
    fl_.reset();
    if (!status.ok()) pc::failFile(console_, fn_, status);
}

}  // namespace imgread
