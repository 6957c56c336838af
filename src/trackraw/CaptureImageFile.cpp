#include "src/trackraw/CaptureImageFile.h"

#include <limits>

#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"

namespace trackraw {

void CaptureImageFile::open(const std::string& fn) {
    fn_ = fn;
    pc::FileStatus status;
    fl_ = files_.open(fn_, pc::OpenMode::ReadWrite, status);
    if (!fl_) {
        // Only a missing file is created. Any other failure (a file that may
        // not be written, a folder that is not there) leaves the file not
        // open, and that is the error reported, with the system's reason.
        if (status.code != pc::dos::kFileNotFound)
            fail({pc::dos::kFileNotOpen, status.reason.empty() ? "File not open" : status.reason});
        fl_ = files_.open(fn_, pc::OpenMode::Create, status);
        if (!fl_) fail(status);
        const formats::CaptureSignature osgn = formats::captureSignature();
        write(osgn.data(), osgn.size());
        Header = formats::tHeader{};
        const formats::CaptureTableBytes table = Header.encode();
        write(table.data(), table.size());
        end_ = formats::kCaptureBlocksOffset;
        return;
    }

    formats::CaptureSignature bsgn{};
    read(bsgn.data(), bsgn.size());
    if (!formats::captureSignatureMatches(bsgn)) {
        const pc::FileStatus closed = fl_->close();
        fl_.reset();
        if (!closed.ok()) fail(closed);
        console_.text("Файл \"");
        console_.text(fn_);
        console_.line("\" ни разу не похож на ожидаемый QOR-образ контроллера 140 кб.");
        console_.flush();
        throw pc::Halt{kExitNotCaptureImage};
    }
    // The table is taken as it stands.
    formats::CaptureTableBytes table{};
    read(table.data(), table.size());
    Header = formats::tHeader::decode(table);
    if (!fl_->size(end_, status)) fail(status);
    seek(end_);
}

void CaptureImageFile::addTrack(uint8_t tr, uint8_t SeqTable, int8_t nOffs, const tBufRaw& BufRaw,
                                uint16_t sz) {
    const size_t n = Header.firstFree();
    if (n == 0) {
        console_.line("Оглавление файла переполнено :(");
        ForceHalt = true;
        return;
    }
    // Offs is 32 bits, signed; a file that has grown past that (not by our
    // hand) would get a block its descriptor cannot find.
    if (end_ > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        fail({pc::dos::kDiskWriteError, "the file is too large for the offsets of its table"});
    formats::tBlockDesc desc;
    desc.Track = static_cast<uint8_t>(2 * tr);
    desc.Attr = formats::blockAttr(SeqTable, nOffs);
    desc.Size = sz;
    desc.Offs = static_cast<int32_t>(end_);
    write(BufRaw.data(), sz);
    end_ += sz;
    // The descriptor goes in place at once, so that the file lists this
    // block whatever ends the run; the closing step writes the same bytes
    // again.
    const formats::CaptureDescriptorBytes bytes = formats::encodeDescriptor(desc);
    seek(formats::descriptorOffset(n));
    write(bytes.data(), bytes.size());
    seek(end_);
    Header.desc(n) = desc;
}

void CaptureImageFile::close() {
    seek(formats::kCaptureTableOffset);
    const formats::CaptureTableBytes table = Header.encode();
    write(table.data(), table.size());
    const pc::FileStatus status = fl_->close();
    fl_.reset();
    if (!status.ok()) fail(status);
}

void CaptureImageFile::write(const uint8_t* data, size_t size) {
    pc::FileStatus status;
    if (fl_->write(data, size, status) == size) return;
    // Anything not written whole is 101; the system's words stay as the
    // reason.
    status.code = pc::dos::kDiskWriteError;
    if (status.reason.empty()) status.reason = "the data was not written whole";
    fail(status);
}

void CaptureImageFile::read(uint8_t* data, size_t size) {
    pc::FileStatus status;
    if (fl_->read(data, size, status) == size) return;
    status.code = pc::dos::kDiskReadError;
    if (status.reason.empty()) status.reason = "the file is too short for a capture image";
    fail(status);
}

void CaptureImageFile::seek(uint64_t offset) {
    pc::FileStatus status;
    if (!fl_->seek(offset, status)) fail(status);
}

void CaptureImageFile::fail(const pc::FileStatus& status) {
    pc::failFile(console_, fn_, status);
}

}  // namespace trackraw
