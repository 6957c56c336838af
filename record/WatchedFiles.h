// The run's files as the program uses them, watched for the run record: the
// files the program opened and how (an image it writes, reads or adds to),
// and the last file operation that failed, so that a report can say that a
// run ended in a file error, on which file and why, rather than guess it
// from an exit code that a file error shares with other endings (3 is both
// "path not found" and a refused command). Everything is passed on
// unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/pc/Files.h"

namespace record {

enum class FileUse { Read, Appended, Written };

struct OpenedFile {
    std::string name;
    FileUse use = FileUse::Read;
    bool opened = false;  // some open of it succeeded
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

class WatchedFiles : public pc::FileSystem {
public:
    explicit WatchedFiles(pc::FileSystem& files) : files_(files) {}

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

private:
    // The file `file`, opened for `use` (null: the open failed with
    // `status`), noted and watched.
    std::unique_ptr<pc::File> watch(std::string_view name, FileUse use,
                                    std::unique_ptr<pc::File> file, const pc::FileStatus& status);

    pc::FileSystem& files_;
    std::vector<OpenedFile> opened_;
    std::optional<FileFailure> lastFailure_;
};

}  // namespace record
