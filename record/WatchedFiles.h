// The run's files as the program uses them, watched for the run record: the
// files the program opened and how (an image it writes, reads or adds to),
// and the last file operation that failed, so that a report can say that a
// run ended in a file error, on which file and why, rather than guess it
// from an exit code that a file error shares with other endings (3 is both
// "path not found" and a refused command). Everything is passed on
// unchanged.
//
// Each file's SHA-256 for the report is worked out from the bytes the
// program reads or writes as they pass, while they come in order from the
// file's start: an image read or written whole costs the report no second
// reading. A large file the program only reads is read and hashed beside it
// instead, on a thread of its own (where the file system allows it), so
// that a capture image of tens of megabytes costs the run no time of its
// own. What did not pass whole by the close (a file written in place, as
// trackraw's table is, or one read only in part) is read from where the
// bytes stopped passing: a large file at once on a thread of its own, a
// small one only when the report asks for its digest, so that a file looked
// at and then replaced (a reader's check of an old image) costs nothing.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/pc/Files.h"
#include "record/Sha256.h"

namespace record {

enum class FileUse { Read, Appended, Written };

// A file's size and SHA-256 as the bytes that passed gave them.
struct PassedDigest {
    uint64_t bytes = 0;
    Sha256Digest sha256{};
};

// A digest that may still be in the making; nothing when the bytes did not
// pass whole.
using FutureDigest = std::shared_future<std::optional<PassedDigest>>;

struct OpenedFile {
    std::string name;
    FileUse use = FileUse::Read;
    bool opened = false;  // some open of it succeeded
    // Of the file as its last open left it, when that open had it to itself
    // (not valid otherwise).
    FutureDigest digest;
};

enum class FileOperation { Open, Read, Write, Seek, Size, Lock, Close };

struct FileFailure {
    std::string name;
    FileOperation operation = FileOperation::Open;
    pc::FileStatus status;
    // A read or write that moved fewer bytes than asked without a system
    // error (the end of the file): the program reports it as 100 or 101.
    bool shortTransfer = false;
};

// A file of at least this many bytes is hashed on a thread of its own, where
// the file system allows it: its digest takes longer than starting a thread
// costs.
inline constexpr uint64_t kHashedBesideBytes = 1 << 20;

class WatchedFiles : public pc::FileSystem {
public:
    // With `digests`, each file's digest is worked out from what passes.
    explicit WatchedFiles(pc::FileSystem& files, bool digests = false);

    std::unique_ptr<pc::File> open(std::string_view name, pc::OpenMode mode,
                                   pc::FileStatus& status) override;
    std::unique_ptr<pc::File> createWhole(std::string_view name, std::span<const uint8_t> bytes,
                                          pc::FileStatus& status) override;
    std::unique_ptr<pc::File> openReplacing(
        std::string_view name, pc::FileStatus& status,
        pc::ReplaceTarget target = pc::ReplaceTarget::AnyFile) override;
    bool remove(std::string_view name, pc::FileStatus& status) override {
        return files_.remove(name, status);
    }
    bool sameFile(std::string_view a, std::string_view b) override { return files_.sameFile(a, b); }

    // In the order of their first open.
    const std::vector<OpenedFile>& opened() const { return opened_; }
    const std::optional<FileFailure>& lastFailure() const { return lastFailure_; }

    void failed(FileFailure failure) { lastFailure_ = std::move(failure); }
    // The open of opened()[index] that began as `openNumber` is closed;
    // `digest` is what its bytes gave, if they passed whole.
    void closed(size_t index, int openNumber, bool alone, FutureDigest digest);

private:
    // The file `file`, opened for `use` (null: the open failed with
    // `status`), noted and watched.
    std::unique_ptr<pc::File> watch(std::string_view name, FileUse use,
                                    std::unique_ptr<pc::File> file, const pc::FileStatus& status);

    pc::FileSystem& files_;
    bool digests_;
    std::vector<OpenedFile> opened_;
    // By opened(): how many opens of the file are open now (one dropped
    // without a close stays open) and have been made so far. A digest is
    // kept only from an open that had the file to itself from its open to
    // its close.
    struct Opens {
        int now = 0;
        int made = 0;
    };
    std::vector<Opens> opens_;
    std::optional<FileFailure> lastFailure_;
};

}  // namespace record
