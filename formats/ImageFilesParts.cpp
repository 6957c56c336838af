#include "formats/ImageFilesParts.h"

namespace formats {

CaptureFileStatus readCaptureImage(pc::File& file, CaptureFile& capture, pc::FileStatus& status) {
    uint64_t size = 0;
    if (!file.size(size, status)) return CaptureFileStatus::NotCaptureImage;
    bool beginningRead = false;
    auto read = [&](uint64_t offset, std::span<uint8_t> into) {
        if (!file.seek(offset, status) ||
            file.read(into.data(), into.size(), status) != into.size() || !status.ok())
            return false;
        beginningRead = beginningRead || offset == 0;
        return true;
    };
    const CaptureFileStatus result = readCaptureFile(size, read, capture);
    if (result == CaptureFileStatus::ReadFailed && !beginningRead)
        return CaptureFileStatus::NotCaptureImage;
    return result;
}

std::string captureFileProblem(CaptureFileStatus status) {
    switch (status) {
        case CaptureFileStatus::Ok:
            return "";
        case CaptureFileStatus::NotCaptureImage:
            return "not a capture image";
        case CaptureFileStatus::EndsBeforeTable:
            return "a capture image that ends before its table";
        case CaptureFileStatus::ReadFailed:
            return "a capture image that cannot be read";
    }
    return "";
}

}  // namespace formats
