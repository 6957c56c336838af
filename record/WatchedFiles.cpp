#include "record/WatchedFiles.h"

#include <algorithm>

namespace record {

namespace {

class WatchedFile : public pc::File {
public:
    WatchedFile(std::unique_ptr<pc::File> file, std::string name, WatchedFiles& files)
        : file_(std::move(file)), name_(std::move(name)), files_(files) {}

    size_t read(uint8_t* data, size_t size, pc::FileStatus& status) override {
        const size_t done = file_->read(data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Read, status, done < size);
        return done;
    }
    size_t write(const uint8_t* data, size_t size, pc::FileStatus& status) override {
        const size_t done = file_->write(data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Write, status, done < size);
        return done;
    }
    size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                   pc::FileStatus& status) override {
        const size_t done = file_->writeAt(offset, data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Write, status, done < size);
        return done;
    }
    bool seek(uint64_t offset, pc::FileStatus& status) override {
        const bool ok = file_->seek(offset, status);
        if (!ok) note(FileOperation::Seek, status, false);
        return ok;
    }
    bool size(uint64_t& bytes, pc::FileStatus& status) override {
        const bool ok = file_->size(bytes, status);
        if (!ok) note(FileOperation::Size, status, false);
        return ok;
    }
    bool lock(pc::FileStatus& status) override {
        const bool ok = file_->lock(status);
        if (!ok) note(FileOperation::Lock, status, false);
        return ok;
    }
    pc::FileStatus close() override {
        pc::FileStatus status = file_->close();
        if (!status.ok()) note(FileOperation::Close, status, false);
        return status;
    }

private:
    void note(FileOperation operation, const pc::FileStatus& status, bool shortTransfer) {
        files_.failed({name_, operation, status, shortTransfer && status.ok()});
    }

    std::unique_ptr<pc::File> file_;
    std::string name_;
    WatchedFiles& files_;
};

FileUse useOf(pc::OpenMode mode) {
    switch (mode) {
        case pc::OpenMode::Read:
            return FileUse::Read;
        case pc::OpenMode::ReadWrite:
            return FileUse::Appended;
        case pc::OpenMode::Create:
        case pc::OpenMode::CreateNew:
            break;
    }
    return FileUse::Written;
}

}  // namespace

std::unique_ptr<pc::File> WatchedFiles::open(std::string_view name, pc::OpenMode mode,
                                             pc::FileStatus& status) {
    return watch(name, useOf(mode), files_.open(name, mode, status), status);
}

std::unique_ptr<pc::File> WatchedFiles::createWhole(std::string_view name,
                                                    std::span<const uint8_t> bytes,
                                                    pc::FileStatus& status) {
    return watch(name, FileUse::Written, files_.createWhole(name, bytes, status), status);
}

std::unique_ptr<pc::File> WatchedFiles::openReplacing(std::string_view name, pc::FileStatus& status,
                                                      pc::ReplaceTarget target) {
    return watch(name, FileUse::Written, files_.openReplacing(name, status, target), status);
}

std::unique_ptr<pc::File> WatchedFiles::watch(std::string_view name, FileUse use,
                                              std::unique_ptr<pc::File> file,
                                              const pc::FileStatus& status) {
    auto known = std::find_if(opened_.begin(), opened_.end(),
                              [&](const OpenedFile& f) { return f.name == name; });
    if (known == opened_.end()) {
        opened_.push_back({std::string(name), use, false});
        known = opened_.end() - 1;
    }
    // A file the program tried to add to and then created (trackraw with a
    // new file) is one it wrote; the strongest use it was opened for counts.
    if (!file) {
        failed({std::string(name), FileOperation::Open, status, false});
        return nullptr;
    }
    known->use = std::max(known->use, use);
    known->opened = true;
    return std::make_unique<WatchedFile>(std::move(file), std::string(name), *this);
}

}  // namespace record
