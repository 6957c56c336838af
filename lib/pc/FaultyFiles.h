// File systems for tests: one held in memory, and one that wraps another and
// fails on cue, so that every file error path of a program can be run.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/pc/Files.h"
#include "lib/pc/PosixFiles.h"

namespace pc {

// Files as byte vectors under their names. Failures read as the POSIX file
// system's do: a missing file is 2, an exclusive create of a name that is
// there is 80, writing a file opened for reading is 6, a lock that another
// open holds is 32. There are no folders; a name is just a key. Open files
// refer into the map, so the MemoryFileSystem must outlive them and files
// must not be erased while open (remove() refuses an open file).
class MemoryFileSystem : public FileSystem {
public:
    using Files = std::map<std::string, std::vector<uint8_t>, std::less<>>;

    std::unique_ptr<File> open(std::string_view name, OpenMode mode, FileStatus& status) override {
        status = {};
        auto found = files_.find(name);
        if (mode == OpenMode::CreateNew && found != files_.end()) {
            status = {dos::kFileExists, std::strerror(EEXIST)};
            return nullptr;
        }
        if (mode == OpenMode::Create || mode == OpenMode::CreateNew) {
            if (found == files_.end()) found = files_.emplace(std::string(name), Bytes{}).first;
            found->second.clear();
        } else if (found == files_.end()) {
            status = {dos::kFileNotFound, std::strerror(ENOENT)};
            return nullptr;
        }
        return std::make_unique<MemoryFile>(this, found->first, found->second,
                                            mode != OpenMode::Read);
    }
    bool remove(std::string_view name, FileStatus& status) override {
        status = {};
        const auto found = files_.find(name);
        if (found == files_.end()) {
            status = {dos::kFileNotFound, std::strerror(ENOENT)};
            return false;
        }
        if (openCount(name) > 0) {
            // A POSIX file would vanish from under its open; here the open
            // would point at nothing.
            status = {dos::kAccessDenied, std::strerror(EBUSY)};
            return false;
        }
        files_.erase(found);
        return true;
    }

    // The new bytes take the name's place when the file is closed; while
    // they are written, a second replacing of the name is refused (32). There
    // are no devices or pipes to write in place.
    std::unique_ptr<File> openReplacing(std::string_view name, FileStatus& status,
                                        ReplaceTarget = ReplaceTarget::AnyFile) override {
        status = {};
        if (replacing_.count(name) > 0) {
            status = {dos::kSharingViolation, "another run is writing it"};
            return nullptr;
        }
        return std::make_unique<ReplacingFile>(*this, std::string(name));
    }

    void put(std::string_view name, std::vector<uint8_t> bytes) {
        files_.insert_or_assign(std::string(name), std::move(bytes));
    }
    // The file's bytes, or null when there is none.
    const std::vector<uint8_t>* find(std::string_view name) const {
        const auto found = files_.find(name);
        return found == files_.end() ? nullptr : &found->second;
    }
    Files& files() { return files_; }

private:
    using Bytes = std::vector<uint8_t>;

    class MemoryFile : public File {
    public:
        // `owner` null: a file under no name yet, which takes no part in the
        // counts of opens and locks.
        MemoryFile(MemoryFileSystem* owner, const std::string& name, Bytes& bytes, bool writable)
            : owner_(owner), name_(name), bytes_(&bytes), writable_(writable) {
            if (owner_ != nullptr) ++owner_->opens_[name_];
        }
        ~MemoryFile() override { release(); }
        MemoryFile(const MemoryFile&) = delete;
        MemoryFile& operator=(const MemoryFile&) = delete;

        size_t read(uint8_t* data, size_t size, FileStatus& status) override {
            if (!ready(status)) return 0;
            const size_t left = position_ < bytes_->size() ? bytes_->size() - position_ : 0;
            const size_t done = std::min(size, left);
            if (done > 0) {
                std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(position_), done, data);
                position_ += done;
            }
            if (done < size) status = shortReadStatus(done, size);
            return done;
        }
        size_t write(const uint8_t* data, size_t size, FileStatus& status) override {
            const size_t done = writeAt(position_, data, size, status);
            position_ += done;
            return done;
        }
        size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                       FileStatus& status) override {
            if (!ready(status)) return 0;
            if (!writable_) {
                status = {dos::kInvalidHandle, std::strerror(EBADF)};
                return 0;
            }
            const size_t at = static_cast<size_t>(offset);
            // Past the end the gap reads as zeros, as on a POSIX file.
            if (bytes_->size() < at + size) bytes_->resize(at + size);
            std::copy_n(data, size, bytes_->begin() + static_cast<std::ptrdiff_t>(at));
            return size;
        }
        bool seek(uint64_t offset, FileStatus& status) override {
            if (!ready(status)) return false;
            position_ = static_cast<size_t>(offset);
            return true;
        }
        bool size(uint64_t& bytes, FileStatus& status) override {
            if (!ready(status)) return false;
            bytes = bytes_->size();
            return true;
        }
        bool lock(FileStatus& status) override {
            if (!ready(status)) return false;
            if (locked_ || owner_ == nullptr) return true;
            if (owner_->locked_.count(name_) > 0) {
                status = {dos::kSharingViolation, "the file is locked by another program"};
                return false;
            }
            owner_->locked_.insert(name_);
            locked_ = true;
            return true;
        }
        FileStatus close() override {
            if (bytes_ == nullptr) return fileNotOpenStatus();
            release();
            return {};
        }

    private:
        bool ready(FileStatus& status) const {
            status = bytes_ == nullptr ? fileNotOpenStatus() : FileStatus{};
            return bytes_ != nullptr;
        }
        void release() {
            if (bytes_ == nullptr) return;
            bytes_ = nullptr;
            if (owner_ == nullptr) return;
            if (locked_) owner_->locked_.erase(name_);
            locked_ = false;
            if (--owner_->opens_[name_] == 0) owner_->opens_.erase(name_);
        }

        MemoryFileSystem* owner_;
        std::string name_;
        Bytes* bytes_;
        bool writable_;
        bool locked_ = false;
        size_t position_ = 0;
    };

    int openCount(std::string_view name) const {
        const auto found = opens_.find(name);
        return found == opens_.end() ? 0 : found->second;
    }

    // Bytes of its own until close() puts them under the name.
    class ReplacingFile : public File {
    public:
        ReplacingFile(MemoryFileSystem& owner, std::string name)
            : owner_(owner), name_(std::move(name)) {
            owner_.replacing_.insert(name_);
        }
        ~ReplacingFile() override { owner_.replacing_.erase(name_); }
        ReplacingFile(const ReplacingFile&) = delete;
        ReplacingFile& operator=(const ReplacingFile&) = delete;

        size_t read(uint8_t* data, size_t size, FileStatus& status) override {
            return file_.read(data, size, status);
        }
        size_t write(const uint8_t* data, size_t size, FileStatus& status) override {
            return file_.write(data, size, status);
        }
        size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                       FileStatus& status) override {
            return file_.writeAt(offset, data, size, status);
        }
        bool seek(uint64_t offset, FileStatus& status) override {
            return file_.seek(offset, status);
        }
        bool size(uint64_t& bytes, FileStatus& status) override {
            return file_.size(bytes, status);
        }
        bool lock(FileStatus& status) override { return file_.lock(status); }
        FileStatus close() override {
            FileStatus status = file_.close();
            if (status.ok()) owner_.files_.insert_or_assign(name_, std::move(pending_));
            owner_.replacing_.erase(name_);
            return status;
        }

    private:
        MemoryFileSystem& owner_;
        std::string name_;
        Bytes pending_;
        MemoryFile file_{nullptr, name_, pending_, true};
    };

    Files files_;
    // Open files and locks by name.
    std::map<std::string, int, std::less<>> opens_;
    std::set<std::string, std::less<>> locked_;
    // Names a replacing file is being written for.
    std::set<std::string, std::less<>> replacing_;
};

// Passes everything to another file system, except the faults it is told to
// make. Faults concern every file, or with onlyFor() the files of one name;
// reads and written bytes are counted over all those files together.
class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

    void onlyFor(std::string name) { name_ = std::move(name); }
    // Every open fails with this status.
    void failOpen(FileStatus status) { openFailure_ = std::move(status); }
    // The n-th read (1 = the first) moves only half the bytes asked for and
    // reports a short read (100).
    void shortReadAt(int n) { shortReadAt_ = n; }
    // After this many bytes written the disk is full: the write that crosses
    // the limit moves what fits and reports 101.
    void diskFullAfter(uint64_t bytes) {
        failWritesAfter(bytes, {dos::kDiskWriteError, std::strerror(ENOSPC)});
    }
    // The same with another failure, as the system reported it (an I/O
    // error, say).
    void failWritesAfter(uint64_t bytes, FileStatus status) {
        diskFull_ = true;
        writeLimit_ = bytes;
        writeFailure_ = std::move(status);
    }
    // Every close fails with this status (the file is closed all the same).
    void failClose(FileStatus status) { closeFailure_ = std::move(status); }

    int opens() const { return opens_; }
    int reads() const { return reads_; }
    // Calls of write and writeAt, and of writeAt alone.
    int writes() const { return writes_; }
    int positionedWrites() const { return positionedWrites_; }
    int seeks() const { return seeks_; }
    uint64_t bytesWritten() const { return written_; }

    std::unique_ptr<File> open(std::string_view name, OpenMode mode, FileStatus& status) override {
        return faulty(name, status, [&] { return inner_.open(name, mode, status); });
    }
    bool remove(std::string_view name, FileStatus& status) override {
        return inner_.remove(name, status);
    }
    bool sameFile(std::string_view a, std::string_view b) override { return inner_.sameFile(a, b); }
    // Faults as for open(); the bytes of the new file count as written.
    std::unique_ptr<File> createWhole(std::string_view name, std::span<const uint8_t> bytes,
                                      FileStatus& status) override {
        if (!name_.empty() && name != name_) return inner_.createWhole(name, bytes, status);
        ++opens_;
        if (!openFailure_.ok()) {
            status = openFailure_;
            return nullptr;
        }
        ++writes_;
        if (diskFull_ && written_ + bytes.size() > writeLimit_) {
            status = writeFailure_;
            return nullptr;
        }
        written_ += bytes.size();
        std::unique_ptr<File> file = inner_.createWhole(name, bytes, status);
        if (file == nullptr) return nullptr;
        return std::make_unique<FaultyFile>(*this, std::move(file));
    }
    // Faults as for open(); a file dropped after a failed write takes no
    // place, as the inner file system says.
    std::unique_ptr<File> openReplacing(std::string_view name, FileStatus& status,
                                        ReplaceTarget target = ReplaceTarget::AnyFile) override {
        return faulty(name, status, [&] { return inner_.openReplacing(name, status, target); });
    }

private:
    // The inner file, opened by `openInner`, with the faults this file system
    // is told to make, when its name is one they concern.
    template <class Open>
    std::unique_ptr<File> faulty(std::string_view name, FileStatus& status, Open openInner) {
        if (!name_.empty() && name != name_) return openInner();
        ++opens_;
        if (!openFailure_.ok()) {
            status = openFailure_;
            return nullptr;
        }
        std::unique_ptr<File> file = openInner();
        if (file == nullptr) return nullptr;
        return std::make_unique<FaultyFile>(*this, std::move(file));
    }

    class FaultyFile : public File {
    public:
        FaultyFile(FaultyFileSystem& owner, std::unique_ptr<File> inner)
            : owner_(owner), inner_(std::move(inner)) {}

        size_t read(uint8_t* data, size_t size, FileStatus& status) override {
            if (++owner_.reads_ != owner_.shortReadAt_) return inner_->read(data, size, status);
            const size_t done = inner_->read(data, size / 2, status);
            if (status.ok()) status = shortReadStatus(done, size);
            return done;
        }
        size_t write(const uint8_t* data, size_t size, FileStatus& status) override {
            return limited(size, status, [&](size_t n) { return inner_->write(data, n, status); });
        }
        size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                       FileStatus& status) override {
            ++owner_.positionedWrites_;
            return limited(size, status,
                           [&](size_t n) { return inner_->writeAt(offset, data, n, status); });
        }
        bool seek(uint64_t offset, FileStatus& status) override {
            ++owner_.seeks_;
            return inner_->seek(offset, status);
        }
        bool size(uint64_t& bytes, FileStatus& status) override {
            return inner_->size(bytes, status);
        }
        bool lock(FileStatus& status) override { return inner_->lock(status); }
        FileStatus close() override {
            FileStatus status = inner_->close();
            if (status.ok() && !owner_.closeFailure_.ok()) status = owner_.closeFailure_;
            return status;
        }

    private:
        // A write of `size` bytes through `move`, cut short where the disk
        // is full.
        template <typename Move>
        size_t limited(size_t size, FileStatus& status, Move move) {
            ++owner_.writes_;
            const uint64_t room =
                owner_.writeLimit_ - std::min(owner_.written_, owner_.writeLimit_);
            if (!owner_.diskFull_ || size <= room) return counted(move(size));
            const size_t done = counted(move(static_cast<size_t>(room)));
            if (status.ok()) status = owner_.writeFailure_;
            return done;
        }
        size_t counted(size_t done) {
            owner_.written_ += done;
            return done;
        }

        FaultyFileSystem& owner_;
        std::unique_ptr<File> inner_;
    };

    FileSystem& inner_;
    std::string name_;
    FileStatus openFailure_;
    FileStatus closeFailure_;
    FileStatus writeFailure_;
    int shortReadAt_ = 0;
    bool diskFull_ = false;
    uint64_t writeLimit_ = 0;
    int opens_ = 0;
    int reads_ = 0;
    int writes_ = 0;
    int positionedWrites_ = 0;
    int seeks_ = 0;
    uint64_t written_ = 0;
};

}  // namespace pc
