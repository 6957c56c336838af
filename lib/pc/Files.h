// Files as the programs see them. Every failure carries the DOS error number
// that the programs report and exit with, and the system's own reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// DOS error numbers used by the programs.
namespace dos {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kGeneralFailure = 31;
constexpr int kSharingViolation = 32;  // another program holds the file's lock
constexpr int kFileExists = 80;
constexpr int kDiskReadError = 100;   // a record could not be read whole
constexpr int kDiskWriteError = 101;  // a record could not be written whole
constexpr int kFileNotOpen = 103;
}  // namespace dos

struct FileStatus {
    int code = 0;        // 0, or a DOS error number
    std::string reason;  // the system's words for it
    bool ok() const { return code == 0; }
};

enum class OpenMode {
    Read,       // existing file, read only
    ReadWrite,  // existing file, read and write
    Create,     // create, or empty an existing file; read and write
    CreateNew,  // create a file that is not there yet (80 when it is); read and write
};

class File {
public:
    virtual ~File() = default;
    // Each returns the number of bytes moved; fewer than asked means end of
    // file (read) or a failure described in `status`.
    virtual size_t read(uint8_t* data, size_t size, FileStatus& status) = 0;
    virtual size_t write(const uint8_t* data, size_t size, FileStatus& status) = 0;
    // Writes at `offset` in one call, leaving the position where it was. A
    // gap past the end of the file reads as zeros.
    virtual size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                           FileStatus& status) = 0;
    virtual bool seek(uint64_t offset, FileStatus& status) = 0;
    virtual bool size(uint64_t& bytes, FileStatus& status) = 0;
    // Takes an exclusive lock on the file, held until it is closed, so that
    // no other program that asks for one works on it meanwhile. It does not
    // wait: while another open of the file holds the lock it fails with
    // sharing violation (32).
    virtual bool lock(FileStatus& status) = 0;
    virtual FileStatus close() = 0;
};

// What openReplacing may put a new file in the place of.
enum class ReplaceTarget {
    AnyFile,      // a device or a pipe is written in place
    RegularFile,  // a device, a pipe or a folder is refused (5)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A file, or null with `status` saying why.
    virtual std::unique_ptr<File> open(std::string_view name, OpenMode mode,
                                       FileStatus& status) = 0;
    // A new file under `name` that appears there only with `bytes` in it,
    // locked (as lock() does) for as long as it is open, so that no other
    // program ever finds it empty or half made. Null with `status` saying
    // why: file exists (80) when the name is taken. The file is open for
    // reading and writing, placed at its end.
    virtual std::unique_ptr<File> createWhole(std::string_view name, std::span<const uint8_t> bytes,
                                              FileStatus& status) {
        std::unique_ptr<File> file = open(name, OpenMode::CreateNew, status);
        if (!file) return nullptr;
        if (!file->lock(status) ||
            file->write(bytes.data(), bytes.size(), status) != bytes.size()) {
            if (status.ok()) status = {dos::kDiskWriteError, "the file was not written whole"};
            file.reset();
            FileStatus ignored;
            remove(name, ignored);
            return nullptr;
        }
        return file;
    }
    // Removes the file of that name (not a folder).
    virtual bool remove(std::string_view name, FileStatus& status) = 0;
    // Whether two names lead to one and the same existing file, also through
    // links. A file system that knows files only by name compares the names.
    virtual bool sameFile(std::string_view a, std::string_view b) { return a == b; }
    // Whether a file may be opened here and read on another thread while
    // the program goes on with its own files (the run record hashes the
    // images a program reads beside it). A file system that keeps its files
    // in memory without a guard says no.
    virtual bool readsBeside() const { return false; }
    // A new, empty file to write that takes the place of `name` only when it
    // is closed without a failure, so that a write that fails (a full disk)
    // or a program that ends first leaves whatever `name` held; dropped
    // without close(), it takes no place at all. While it is open, a second
    // one for the same name is refused with sharing violation (32). Null
    // with `status` saying why, when it cannot be made. A file system that
    // cannot replace files opens `name` with OpenMode::Create.
    virtual std::unique_ptr<File> openReplacing(std::string_view name, FileStatus& status,
                                                ReplaceTarget = ReplaceTarget::AnyFile) {
        return open(name, OpenMode::Create, status);
    }
};

}  // namespace pc
