#include "lib/pc/PosixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

namespace {

struct ErrnoToDos {
    int error;
    int dos;
};

// ENOENT says "file not found" here; open() turns it into "path not found"
// when the folder is what is missing.
// clang-format off
constexpr ErrnoToDos kErrnoToDos[] = {
    {ENOENT,         dos::kFileNotFound},
    {ENOTDIR,        dos::kPathNotFound},
    {ENAMETOOLONG,   dos::kPathNotFound},
    {EMFILE,         dos::kTooManyOpenFiles},
    {ENFILE,         dos::kTooManyOpenFiles},
    {EACCES,         dos::kAccessDenied},
    {EPERM,          dos::kAccessDenied},
    {EROFS,          dos::kAccessDenied},
    {EISDIR,         dos::kAccessDenied},
    {EBUSY,          dos::kAccessDenied},
    {ETXTBSY,        dos::kAccessDenied},
    {EBADF,          dos::kInvalidHandle},
    {EEXIST,         dos::kFileExists},
};
// clang-format on

FileStatus statusForErrno(int error) {
    return {dosErrorForErrno(error), std::strerror(error)};
}

// Does the folder that would hold `path` exist?
bool parentFolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;  // the current folder
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isWriteFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

class PosixFile : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    size_t read(uint8_t* data, size_t size, FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return 0;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t moved = ::read(fd_, data + done, size - done);
            if (moved < 0) {
                if (errno == EINTR) continue;
                status = statusForErrno(errno);
                return done;
            }
            if (moved == 0) break;
            done += static_cast<size_t>(moved);
        }
        if (done < size) status = shortReadStatus(done, size);
        return done;
    }

    size_t write(const uint8_t* data, size_t size, FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return 0;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t moved = ::write(fd_, data + done, size - done);
            if (moved < 0) {
                const int error = errno;
                if (error == EINTR) continue;
                status = statusForErrno(error);
                if (isWriteFull(error)) status.code = dos::kDiskWriteError;
                return done;
            }
            if (moved == 0) {
                status = shortWriteStatus(done, size);
                return done;
            }
            done += static_cast<size_t>(moved);
        }
        return done;
    }

    bool seek(uint64_t offset, FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return false;
        }
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            status = statusForErrno(EINVAL);
            return false;
        }
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            status = statusForErrno(errno);
            return false;
        }
        return true;
    }

    bool size(uint64_t& bytes, FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return false;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            status = statusForErrno(errno);
            return false;
        }
        bytes = static_cast<uint64_t>(info.st_size);
        return true;
    }

    FileStatus close() override {
        if (fd_ < 0) return fileNotOpenStatus();
        const int fd = fd_;
        fd_ = -1;
        // Linux releases the descriptor even when close() is interrupted, so
        // EINTR is not retried (a retry could close someone else's file) and
        // does not mean the data was lost.
        if (::close(fd) != 0 && errno != EINTR) return statusForErrno(errno);
        return {};
    }

private:
    int fd_;
};

}  // namespace

int dosErrorForErrno(int error) {
    for (const ErrnoToDos& entry : kErrnoToDos) {
        if (entry.error == error) return entry.dos;
    }
    return dos::kGeneralFailure;
}

FileStatus shortReadStatus(size_t done, size_t asked) {
    return {dos::kDiskReadError, "only " + std::to_string(done) + " of " + std::to_string(asked) +
                                     " bytes could be read"};
}

FileStatus shortWriteStatus(size_t done, size_t asked) {
    return {dos::kDiskWriteError, "only " + std::to_string(done) + " of " + std::to_string(asked) +
                                      " bytes could be written"};
}

FileStatus fileNotOpenStatus() {
    return {dos::kFileNotOpen, "File not open"};
}

std::unique_ptr<File> PosixFileSystem::open(std::string_view name, OpenMode mode,
                                            FileStatus& status) {
    status = {};
    const std::string path(name);
    if (path.find('\0') != std::string::npos) {
        // No file can have such a name; the system would see a shorter one.
        status = statusForErrno(ENOENT);
        return nullptr;
    }
    int flags = O_RDONLY;
    if (mode == OpenMode::ReadWrite) flags = O_RDWR;
    if (mode == OpenMode::Create) flags = O_RDWR | O_CREAT | O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        status = statusForErrno(error);
        if (error == ENOENT && !parentFolderExists(path)) status.code = dos::kPathNotFound;
        return nullptr;
    }
    // A folder opens for reading without complaint; DOS would refuse it.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        status = statusForErrno(EISDIR);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

bool PosixFileSystem::sameFile(std::string_view a, std::string_view b) {
    const std::string first(a), second(b);
    if (first.find('\0') != std::string::npos || second.find('\0') != std::string::npos)
        return false;
    struct stat one {};
    struct stat two {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &two) == 0 &&
           one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

}  // namespace pc
