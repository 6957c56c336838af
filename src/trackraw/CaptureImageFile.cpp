#include "src/trackraw/CaptureImageFile.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "lib/pc/FileReport.h"
#include "lib/pc/Halt.h"

namespace trackraw {

namespace {

// The largest offset a descriptor can give.
constexpr uint64_t kLastOffset = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

const pc::FileStatus kTooLarge{pc::dos::kDiskWriteError,
                               "the file is too large for the offsets of its table"};

// A used descriptor that can describe a block at all: a size a block can
// have, an offset after the table. Its block may still lie past the end of
// the file.
bool describesABlock(const formats::tBlockDesc& d) {
    return d.used() && d.Size <= formats::kCaptureMaxBlockBytes &&
           d.Offs >= static_cast<int64_t>(formats::kCaptureBlocksOffset);
}

}  // namespace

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
        if (create()) return;
        fl_ = files_.open(fn_, pc::OpenMode::ReadWrite, status);
        if (!fl_)
            fail({pc::dos::kFileNotOpen, status.reason.empty() ? "File not open" : status.reason});
    }
    continueExisting();
}

bool CaptureImageFile::create() {
    // The file appears under its name only with its signature and empty
    // table in it, locked: a second run never finds it empty (and would
    // refuse it as too short), and one whose head cannot be written whole
    // (a full disk) leaves no stub behind.
    const formats::CaptureSignature osgn = formats::captureSignature();
    Header = formats::tHeader{};
    const formats::CaptureTableBytes table = Header.encode();
    std::vector<uint8_t> head(osgn.begin(), osgn.end());
    head.resize(formats::kCaptureTableOffset);
    head.insert(head.end(), table.begin(), table.end());
    pc::FileStatus status;
    fl_ = files_.createWhole(fn_, head, status);
    if (!fl_) {
        // Another run made it in the meantime: continued, or refused for
        // that run's lock, like any existing file.
        if (status.code == pc::dos::kFileExists) return false;
        fail(status);
    }
    end_ = formats::kCaptureBlocksOffset;
    return true;
}

void CaptureImageFile::lock() {
    // For the whole run: a second run on the same file would write its
    // blocks where this one writes, and its table over this one's. It is
    // refused at once, before its drive starts.
    pc::FileStatus status;
    if (!fl_->lock(status)) fail(status);
}

void CaptureImageFile::continueExisting() {
    lock();
    formats::CaptureSignature bsgn{};
    read(bsgn.data(), bsgn.size());
    if (!formats::captureSignatureMatches(bsgn)) {
        const pc::FileStatus closed = fl_->close();
        fl_.reset();
        if (!closed.ok()) fail(closed);
        console_.text("Файл \"");
        console_.name(fn_);
        console_.line("\" ни разу не похож на ожидаемый QOR-образ контроллера 140 кб.");
        console_.flush();
        throw pc::Halt{kExitNotCaptureImage};
    }
    // The table is taken as it stands.
    formats::CaptureTableBytes table{};
    read(table.data(), table.size());
    Header = formats::tHeader::decode(table);
    uint64_t fileSize = 0;
    pc::FileStatus status;
    if (!fl_->size(fileSize, status)) fail(status);

    // A new block never goes where a listed block lies, also where that
    // block is no longer in the file (a file cut short by a lost write or an
    // interrupted copy): it goes after the end of the file or of the last
    // listed block, whichever is later. Nothing the table lists is
    // rewritten or dropped; the blocks that are gone are named.
    end_ = fileSize;
    size_t gone = 0;
    for (size_t n = 1; n <= formats::kCaptureDescriptors; ++n) {
        const formats::tBlockDesc& d = Header.desc(n);
        if (!describesABlock(d)) continue;
        const uint64_t blockEnd = static_cast<uint64_t>(d.Offs) + d.Size;
        end_ = std::max(end_, blockEnd);
        gone += blockEnd > fileSize;
    }
    if (gone > 0) {
        console_.text("В оглавлении файла есть блоки, которых в нем уже нет (");
        console_.number(static_cast<long long>(gone));
        console_.line(" шт.): файл, видимо, обрезан.");
        console_.line("Они остаются в оглавлении, новые блоки будут записаны после них.");
        console_.flush();
    }
    checkRoomForOffsets();
}

void CaptureImageFile::checkRoomForOffsets() {
    // Offs is 32 bits, signed; a file that has grown past that (not by our
    // hand: a full table holds far less) would get a block its descriptor
    // cannot find. Found here, before the drive starts.
    if (end_ > kLastOffset) fail(kTooLarge);
}

void CaptureImageFile::addTrack(uint8_t tr, uint8_t SeqTable, int8_t nOffs, const tBufRaw& BufRaw,
                                uint16_t sz) {
    const size_t n = Header.firstFree();
    if (n == 0) {
        console_.line("Оглавление файла переполнено :(");
        ForceHalt = true;
        return;
    }
    checkRoomForOffsets();
    formats::tBlockDesc desc;
    desc.Track = static_cast<uint8_t>(2 * tr);
    desc.Attr = formats::blockAttr(SeqTable, nOffs);
    desc.Size = sz;
    desc.Offs = static_cast<int32_t>(end_);
    writeAt(end_, BufRaw.data(), sz);
    end_ += sz;
    // The descriptor goes in place at once, so that the file lists this
    // block whatever ends the run; the closing step writes the same bytes
    // again. Two positioned writes a block, and no seek.
    const formats::CaptureDescriptorBytes bytes = formats::encodeDescriptor(desc);
    writeAt(formats::descriptorOffset(n), bytes.data(), bytes.size());
    Header.desc(n) = desc;
}

void CaptureImageFile::close() {
    const formats::CaptureTableBytes table = Header.encode();
    writeAt(formats::kCaptureTableOffset, table.data(), table.size());
    const pc::FileStatus status = fl_->close();
    fl_.reset();
    if (!status.ok()) fail(status);
}

void CaptureImageFile::writeAt(uint64_t offset, const uint8_t* data, size_t size) {
    pc::FileStatus status;
    if (fl_->writeAt(offset, data, size, status) == size) return;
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

void CaptureImageFile::fail(const pc::FileStatus& status) {
    pc::failFile(console_, fn_, status);
}

}  // namespace trackraw
