#include "record/WatchedFiles.h"

#include <algorithm>
#include <span>
#include <vector>

namespace record {

namespace {

// How much of a file has passed in order from its start, and what it gave.
// Bytes read or written at the end of what has passed extend it; a write
// into what has passed changes bytes already hashed, and the digest is
// given up.
class PassingDigest {
public:
    void passed(uint64_t at, const uint8_t* data, size_t size) {
        if (!hash_ || at > hashed_ || at + size <= hashed_) return;
        const size_t skip = static_cast<size_t>(hashed_ - at);
        hash_->update(std::span(data + skip, size - skip));
        hashed_ = at + size;
    }
    void overwritten(uint64_t at, size_t size) {
        if (size > 0 && at < hashed_) hash_.reset();
    }

    // Whether the digest was given up.
    bool givenUp() const { return !hash_; }
    // Whether every byte of a file of `size` bytes has passed.
    bool whole(uint64_t size) const { return hash_ && hashed_ == size; }

    // What the file holds past what passed is read from `file`, and the
    // digest of the whole is given; nothing when it was given up or the
    // file cannot be read.
    std::optional<PassedDigest> finish(pc::File& file) {
        if (!hash_) return std::nullopt;
        pc::FileStatus status;
        uint64_t size = 0;
        if (!file.size(size, status) || size < hashed_) return std::nullopt;
        if (hashed_ < size) {
            // Pieces small enough to stay in the processor's cache from the
            // read to the hash: with pieces of a megabyte, reading a file
            // back and hashing it takes half as long again.
            std::vector<uint8_t> piece(
                static_cast<size_t>(std::min<uint64_t>(size - hashed_, 64 * 1024)));
            if (!file.seek(hashed_, status)) return std::nullopt;
            while (hashed_ < size) {
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(piece.size(), size - hashed_));
                if (file.read(piece.data(), want, status) != want) return std::nullopt;
                passed(hashed_, piece.data(), want);
            }
        }
        return PassedDigest{size, hash_->finish()};
    }

private:
    std::optional<Sha256> hash_ = Sha256();
    uint64_t hashed_ = 0;
};

// The digest of `file` from where `digest` stopped, worked out on a thread
// of its own when `beside`, else when it is first asked for.
FutureDigest digestOfRest(std::unique_ptr<pc::File> file, PassingDigest digest, bool beside) {
    return std::async(beside ? std::launch::async : std::launch::deferred,
                      [file = std::move(file),
                       digest = std::move(digest)]() mutable -> std::optional<PassedDigest> {
                          const std::optional<PassedDigest> whole = digest.finish(*file);
                          file->close();
                          return whole;
                      })
        .share();
}

FutureDigest ready(std::optional<PassedDigest> digest) {
    std::promise<std::optional<PassedDigest>> promise;
    promise.set_value(std::move(digest));
    return promise.get_future().share();
}

// Whether a file of `size` bytes is hashed on a thread of its own on `files`.
bool hashedBeside(const pc::FileSystem& files, uint64_t size) {
    return files.readsBeside() && size >= kHashedBesideBytes;
}

class WatchedFile : public pc::File {
public:
    // `beside`: the file's digest is being worked out from another open of
    // it; otherwise, with `digest`, from the bytes that pass, and what did
    // not pass is read through `host` after the close.
    WatchedFile(std::unique_ptr<pc::File> file, std::string name, WatchedFiles& files,
                pc::FileSystem& host, size_t index, int openNumber, bool alone, bool digest,
                FutureDigest beside)
        : file_(std::move(file)),
          name_(std::move(name)),
          files_(files),
          host_(host),
          index_(index),
          openNumber_(openNumber),
          alone_(alone),
          beside_(std::move(beside)) {
        if (digest && !beside_.valid()) digest_.emplace();
    }
    size_t read(uint8_t* data, size_t size, pc::FileStatus& status) override {
        const size_t done = file_->read(data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Read, status, done < size);
        if (digest_) digest_->passed(position_, data, done);
        position_ += done;
        return done;
    }
    size_t write(const uint8_t* data, size_t size, pc::FileStatus& status) override {
        const size_t done = file_->write(data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Write, status, done < size);
        wrote(position_, data, done, size);
        position_ += done;
        return done;
    }
    size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                   pc::FileStatus& status) override {
        const size_t done = file_->writeAt(offset, data, size, status);
        if (done < size || !status.ok()) note(FileOperation::Write, status, done < size);
        wrote(offset, data, done, size);
        return done;
    }
    bool seek(uint64_t offset, pc::FileStatus& status) override {
        const bool ok = file_->seek(offset, status);
        if (!ok) note(FileOperation::Seek, status, false);
        // Where a failed seek leaves the file is not known: the digest is
        // given up rather than risked.
        if (ok)
            position_ = offset;
        else
            digest_.reset();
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
        uint64_t size = 0;
        pc::FileStatus sized;
        const bool whole = digest_ && file_->size(size, sized) && digest_->whole(size);
        std::optional<PassedDigest> digest = whole ? digest_->finish(*file_) : std::nullopt;
        pc::FileStatus status = file_->close();
        if (!status.ok()) {
            note(FileOperation::Close, status, false);
            files_.closed(index_, openNumber_, false, {});
            return status;
        }
        FutureDigest given;
        if (beside_.valid()) {
            given = std::move(beside_);
        } else if (digest_ && !whole && !digest_->givenUp()) {
            // The rest is read from a new open made now, after the close,
            // when the name holds what was written (a replacing file takes
            // it only now), so that it is that file whatever happens to the
            // name meanwhile.
            pc::FileStatus ignored;
            std::unique_ptr<pc::File> again = host_.open(name_, pc::OpenMode::Read, ignored);
            given = again ? digestOfRest(std::move(again), std::move(*digest_),
                                         hashedBeside(host_, size))
                          : ready(std::nullopt);
        } else {
            given = ready(std::move(digest));
        }
        files_.closed(index_, openNumber_, alone_, std::move(given));
        return status;
    }

private:
    void note(FileOperation operation, const pc::FileStatus& status, bool shortTransfer) {
        files_.failed({name_, operation, status, shortTransfer && status.ok()});
    }
    // A write that failed may have changed any of the bytes it was given:
    // the digest is given up.
    void wrote(uint64_t at, const uint8_t* data, size_t done, size_t size) {
        if (!digest_) return;
        digest_->overwritten(at, size);
        if (done < size) digest_.reset();
        if (digest_) digest_->passed(at, data, done);
    }

    std::unique_ptr<pc::File> file_;
    std::string name_;
    WatchedFiles& files_;
    pc::FileSystem& host_;
    size_t index_;
    int openNumber_;
    bool alone_;
    FutureDigest beside_;
    uint64_t position_ = 0;
    std::optional<PassingDigest> digest_;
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

WatchedFiles::WatchedFiles(pc::FileSystem& files, bool digests)
    : files_(files), digests_(digests) {}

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
        opened_.push_back({std::string(name), use, false, {}});
        opens_.emplace_back();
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
    const size_t index = static_cast<size_t>(known - opened_.begin());
    // A new open may change the file: the digest an earlier close left is
    // forgotten until this one closes.
    known->digest = {};
    Opens& opens = opens_[index];
    const bool alone = opens.now == 0;
    ++opens.now;
    ++opens.made;
    // A large file the program only reads is hashed beside it, from an open
    // of its own made now, so that it is the same file whatever happens to
    // the name meanwhile.
    FutureDigest beside;
    uint64_t size = 0;
    pc::FileStatus ignored;
    if (digests_ && use == FileUse::Read && files_.readsBeside() && file->size(size, ignored) &&
        hashedBeside(files_, size)) {
        if (std::unique_ptr<pc::File> second = files_.open(name, pc::OpenMode::Read, ignored))
            beside = digestOfRest(std::move(second), PassingDigest(), true);
    }
    return std::make_unique<WatchedFile>(std::move(file), std::string(name), *this, files_, index,
                                         opens.made, alone, digests_, std::move(beside));
}

void WatchedFiles::closed(size_t index, int openNumber, bool alone, FutureDigest digest) {
    Opens& opens = opens_[index];
    --opens.now;
    opened_[index].digest = alone && opens.made == openNumber ? std::move(digest) : FutureDigest();
}

}  // namespace record
