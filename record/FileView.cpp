#include "record/FileView.h"

#include "fs/ImageView.h"

namespace record {

namespace {

FileView viewOf(std::string image, fs::SectorView view, fs::Charset charset) {
    FileView v;
    v.image = std::move(image);
    v.catalog = fs::readCatalog(view);
    v.owners = fs::sectorOwners(v.catalog, view.sectorCount());
    v.roles = fs::systemRoles(v.catalog, view.sectorCount());
    v.view = std::move(view);
    v.charset = charset;
    return v;
}

}  // namespace

std::string viewedImage(const std::vector<std::string>& written,
                        const std::vector<std::string>& read) {
    if (!written.empty()) return written.front();
    if (!read.empty()) return read.front();
    return "";
}

std::optional<FileView> fileViewOfImage(const std::string& image, pc::FileSystem& host,
                                        fs::Charset charset) {
    fs::ImageView read;
    pc::FileStatus status;
    if (image.empty() || !fs::readImageView(host, image, read, status)) return std::nullopt;
    return viewOf(image, std::move(read.view), charset);
}

FileView fileViewOfVote(const std::string& image, const formats::DiskDecision& decision,
                        fs::Charset charset) {
    return viewOf(image, fs::viewOfVote(decision), charset);
}

}  // namespace record
