#include "lib/pc/PosixFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

// What a name that is not a regular file is, for messages.
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

HostFile notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return {-1, EISDIR, std::strerror(EISDIR)};
    return {-1, 0, "not a regular file (" + kindOf(mode) + ")"};
}

HostFile failed(int error) {
    return {-1, error, std::strerror(error)};
}

int openRetrying(const std::string& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor back in blocking mode, for ordinary reads and writes.
HostFile blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    return {fd, 0, {}};
}

// What writeWhole answers for a write that took nothing without a reason.
constexpr int kWroteNothing = -1;

// writeAll, with a write that took nothing told apart from a failure that
// the system named (an EIO of a failing disk keeps its own words).
int writeWhole(int fd, const uint8_t* data, size_t size, size_t& done) {
    // SIGPIPE is blocked for the writes, so that a reader who left makes
    // EPIPE; one raised here is then taken off the pending set, unless one
    // was pending already from elsewhere.
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    int error = 0;
    done = 0;
    while (done < size && error == 0) {
        const ssize_t moved = ::write(fd, data + done, size - done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) error = moved < 0 ? errno : kWroteNothing;
        if (moved > 0) done += static_cast<size_t>(moved);
    }
    if (error == EPIPE && !pendingBefore) {
        const timespec now{};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// The same without the signal guard, for a file that cannot raise SIGPIPE
// (a regular file, a device): one system call per write.
int writeUnguarded(int fd, const uint8_t* data, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t moved = ::write(fd, data + done, size - done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return errno;
        if (moved == 0) return kWroteNothing;
        done += static_cast<size_t>(moved);
    }
    return 0;
}

// The same at a file offset, leaving the position as it was.
int writeWholeAt(int fd, uint64_t offset, const uint8_t* data, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        const uint64_t at = offset + done;
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - (size - done))
            return EFBIG;
        const ssize_t moved = ::pwrite(fd, data + done, size - done, static_cast<off_t>(at));
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return errno;
        if (moved == 0) return kWroteNothing;
        done += static_cast<size_t>(moved);
    }
    return 0;
}

bool isWriteFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

class PosixFile : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {
        // Only a pipe or a socket whose reader has gone raises SIGPIPE. That
        // is known once, here, so that the writes to a regular file are one
        // system call each, with no signal mask changed around them.
        struct stat info {};
        raisesSigpipe_ =
            ::fstat(fd_, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    }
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
        const int error = raisesSigpipe_ ? writeWhole(fd_, data, size, done)
                                         : writeUnguarded(fd_, data, size, done);
        status = writeStatus(error, done, size);
        return done;
    }

    size_t writeAt(uint64_t offset, const uint8_t* data, size_t size, FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return 0;
        }
        // A pipe has no offsets: pwrite fails there with ESPIPE and raises
        // no signal.
        size_t done = 0;
        const int error = writeWholeAt(fd_, offset, data, size, done);
        status = writeStatus(error, done, size);
        return done;
    }

    bool lock(FileStatus& status) override {
        status = {};
        if (fd_ < 0) {
            status = fileNotOpenStatus();
            return false;
        }
        // flock belongs to this open of the file: another open, in this
        // program or another, is refused until this one is closed.
        int result = 0;
        do {
            result = ::flock(fd_, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return true;
        if (errno == EWOULDBLOCK) {
            status = {dos::kSharingViolation, "the file is locked by another program"};
        } else {
            status = statusForErrno(errno);
        }
        return false;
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

protected:
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

private:
    static FileStatus writeStatus(int error, size_t done, size_t size) {
        if (error == kWroteNothing) return shortWriteStatus(done, size);
        if (error == 0) return {};
        FileStatus status = statusForErrno(error);
        if (isWriteFull(error)) status.code = dos::kDiskWriteError;
        return status;
    }

    int fd_;
    bool raisesSigpipe_ = true;
};

// The folder of a path, to be flushed after a rename in it.
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Flushes what the folder says (a new name, a rename) to the disk. A file
// system that cannot flush a folder (EINVAL: some network and FUSE ones)
// keeps its names its own way, which is not an error of ours.
int syncFolder(const std::string& folder) {
    const int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
    ::close(fd);
    return error;
}

FileStatus flushStatus(int error) {
    FileStatus status = statusForErrno(error);
    if (isWriteFull(error)) status.code = dos::kDiskWriteError;
    return status;
}

// A temporary file that is renamed over its target when it is closed whole,
// and removed when it is not. Closing flushes it to the disk before the
// rename and the folder after, so that a power cut leaves either the old
// file or the whole new one under the name, never an empty one. Its lock is
// held until then: the temporary's name is the same for every run that
// replaces the target, so a second run finds it locked.
class ReplacingFile : public PosixFile {
public:
    ReplacingFile(int fd, std::string temporary, std::string target)
        : PosixFile(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~ReplacingFile() override {
        if (!isOpen()) return;
        ::unlink(temporary_.c_str());
        PosixFile::close();
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    FileStatus close() override {
        if (!isOpen()) return fileNotOpenStatus();
        FileStatus status;
        if (::fsync(descriptor()) != 0) status = flushStatus(errno);
        if (status.ok() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
            status = statusForErrno(errno);
        if (!status.ok()) ::unlink(temporary_.c_str());
        const FileStatus closed = PosixFile::close();
        if (status.ok()) status = closed;
        if (status.ok()) {
            if (const int error = syncFolder(folderOf(target_)); error != 0)
                status = flushStatus(error);
        }
        return status;
    }

private:
    std::string temporary_;
    std::string target_;
};

// The file a name leads to through symbolic links, one after another (a
// relative link from the link's own folder), whether that file exists or
// not: replacing a link puts the new file where the link points, as writing
// through it would, and leaves the link. After 40 links the name is taken
// as it is, and using it fails as the system says (ELOOP).
std::string followLinks(const std::string& path) {
    constexpr int kMaxLinks = 40;
    std::filesystem::path at = path;
    for (int step = 0; step < kMaxLinks; ++step) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at.string();
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error) return at.string();
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return path;
}

// The temporary beside `target` that a replacing file is written to: the
// target's name with ".part" after it, the same for every run, so that a
// run that died leaves what it wrote under a name the user can find, and
// two runs on one target meet at its lock. A name too long for ".part" (a
// folder holds names of at most 255 bytes) gets a short one made from it.
std::string temporaryFor(const std::string& target) {
    const std::filesystem::path at(target);
    const std::string leaf = at.filename().string();
    constexpr std::string_view kSuffix = ".part";
    if (leaf.size() + kSuffix.size() <= NAME_MAX) return target + std::string(kSuffix);
    // FNV-1a: any stable hash will do, the name only has to be the same for
    // every run on this target.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char c : leaf) hash = (hash ^ c) * 0x100000001b3u;
    char shortName[40];
    std::snprintf(shortName, sizeof shortName, ".lork-%016llx.part",
                  static_cast<unsigned long long>(hash));
    return (at.parent_path() / shortName).string();
}

// Opens the temporary, creating it or taking over one that a run which died
// left behind, locks it and empties it. Returns an errno value for a failure
// the system named; 0 with `fd` set, or 0 with `fd` -1 and `status` set for
// a temporary that is not to be used (another run's, or not a plain file of
// its own: a link, a FIFO, a file with other names, which emptying would
// harm).
int openTemporary(const std::string& temporary, int& fd, FileStatus& status) {
    // The name is looked at again once the lock is had: a run that held it
    // may have renamed it over the target meanwhile, and then the file this
    // open found is the target itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = openRetrying(temporary, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return errno;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
            ::close(fd);
            fd = -1;
            status = {dos::kAccessDenied,
                      temporary + " is not a file of this program's: it is left as it is"};
            return 0;
        }
        int locked = 0;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            if (error != EWOULDBLOCK) return error;
            status = {dos::kSharingViolation,
                      "another run is writing it (" + temporary + " is locked)"};
            return 0;
        }
        struct stat named {};
        if (::stat(temporary.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            break;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) return EAGAIN;
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        return error;
    }
    const HostFile file = blocking(fd);
    fd = file.fd;
    return file.ok() ? 0 : file.error;
}

}  // namespace

std::string notRegularReason(unsigned mode) {
    return notRegular(static_cast<mode_t>(mode)).reason;
}

int writeAll(int fd, const uint8_t* data, size_t size, size_t& done) {
    const int error = writeWhole(fd, data, size, done);
    return error == kWroteNothing ? EIO : error;
}

HostFile openRegularFile(const std::string& path, int flags) {
    // Looked at first, so that no device is opened at all; looked at again
    // once open, in case the name was swapped in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    const int fd = openRetrying(path, flags | O_NONBLOCK);
    if (fd < 0) return failed(errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const HostFile refused = notRegular(info.st_mode);
        ::close(fd);
        return refused;
    }
    return blocking(fd);
}

HostFile openForWriting(const std::string& path, int flags) {
    const int access = flags & O_ACCMODE;
    int fd = openRetrying(path, flags | O_CREAT | O_TRUNC | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && access != O_WRONLY && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // Opened for reading too, the FIFO has a reader: us. Only a write-only
        // open tells whether anyone else reads it.
        ::close(fd);
        fd = openRetrying(path, O_WRONLY | O_NONBLOCK);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
            return {-1, ENXIO, "nothing reads from the pipe"};
        if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return notRegular(info.st_mode);
        return failed(error);
    }
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return notRegular(info.st_mode);
    }
    return blocking(fd);
}

bool readRegularFile(const std::string& path, size_t maxBytes, const char* what,
                     std::vector<uint8_t>& data, std::string& error) {
    const HostFile file = openRegularFile(path, O_RDONLY);
    if (!file.ok()) {
        error = "cannot open " + path + ": " + file.reason;
        return false;
    }
    const auto tooLarge = [&] {
        error = path + ": more than " + std::to_string(maxBytes) + " bytes, too large for " + what;
        ::close(file.fd);
        return false;
    };
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > maxBytes)
        return tooLarge();
    // The size is only a hint: the file may grow while it is read, so the
    // reading stops one byte past the cap.
    data.assign(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), maxBytes) + 1, 0);
    size_t done = 0;
    for (;;) {
        if (done == data.size()) {
            if (done > maxBytes) return tooLarge();
            data.resize(std::min(maxBytes + 1, done + done / 2 + 4096));
        }
        const ssize_t n = ::read(file.fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(file.fd);
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(file.fd);
    data.resize(done);
    return true;
}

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
    HostFile file;
    if (mode == OpenMode::Create) {
        file = openForWriting(path, O_RDWR);
    } else if (mode == OpenMode::CreateNew) {
        // O_EXCL: of two programs that create the name at once, one gets it
        // and the other is told it exists; nothing already there (a FIFO, a
        // link, someone's file) is opened or emptied.
        const int fd = openRetrying(path, O_RDWR | O_CREAT | O_EXCL);
        file = fd >= 0 ? HostFile{fd, 0, {}} : failed(errno);
    } else {
        file = openRegularFile(path, mode == OpenMode::Read ? O_RDONLY : O_RDWR);
    }
    if (!file.ok()) {
        if (file.error == 0) {
            // DOS refuses a device or a pipe as a file the way it refuses a folder.
            status = {dos::kAccessDenied, file.reason};
            return nullptr;
        }
        status = {dosErrorForErrno(file.error), file.reason};
        if (file.error == ENOENT && !parentFolderExists(path)) status.code = dos::kPathNotFound;
        if (file.error == ENXIO) status.code = dos::kAccessDenied;
        return nullptr;
    }
    return std::make_unique<PosixFile>(file.fd);
}

bool PosixFileSystem::remove(std::string_view name, FileStatus& status) {
    status = {};
    const std::string path(name);
    if (path.find('\0') != std::string::npos) {
        status = statusForErrno(ENOENT);
        return false;
    }
    if (::unlink(path.c_str()) == 0) return true;
    status = statusForErrno(errno);
    return false;
}

std::unique_ptr<File> PosixFileSystem::openReplacing(std::string_view name, FileStatus& status,
                                                     ReplaceTarget replaces) {
    status = {};
    const std::string path(name);
    if (path.find('\0') != std::string::npos) {
        status = statusForErrno(ENOENT);
        return nullptr;
    }
    const std::string target = followLinks(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe is written as it is (renaming over it would put
        // a plain file in its place), where that is asked for; a folder is
        // refused as open() refuses it.
        if (replaces == ReplaceTarget::AnyFile || S_ISDIR(old.st_mode))
            return open(name, OpenMode::Create, status);
        status = {dos::kAccessDenied, notRegular(old.st_mode).reason};
        return nullptr;
    }
    // A file that may not be written is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        status = statusForErrno(errno);
        return nullptr;
    }

    const std::string temporary = temporaryFor(target);
    int fd = -1;
    const int error = openTemporary(temporary, fd, status);
    if (error != 0) {
        status = statusForErrno(error);
        if (error == ENOENT && !parentFolderExists(target)) status.code = dos::kPathNotFound;
        return nullptr;
    }
    if (fd < 0) return nullptr;  // `status` says why
    // The new file keeps the permissions of the one it replaces.
    if (exists) ::fchmod(fd, old.st_mode & 07777);
    return std::make_unique<ReplacingFile>(fd, temporary, target);
}

std::unique_ptr<File> PosixFileSystem::createWhole(std::string_view name,
                                                   std::span<const uint8_t> bytes,
                                                   FileStatus& status) {
    status = {};
    const std::string path(name);
    struct stat there {};
    if (path.find('\0') != std::string::npos) {
        status = statusForErrno(ENOENT);
        return nullptr;
    }
    // Whatever holds the name (a file, a link, a FIFO) is not touched.
    if (::lstat(path.c_str(), &there) == 0) {
        status = statusForErrno(EEXIST);
        return nullptr;
    }
    const std::string temporary = temporaryFor(path);
    int fd = -1;
    if (const int error = openTemporary(temporary, fd, status); error != 0) {
        status = statusForErrno(error);
        if (error == ENOENT && !parentFolderExists(path)) status.code = dos::kPathNotFound;
        return nullptr;
    }
    if (fd < 0) return nullptr;
    const auto fail = [&](FileStatus why) -> std::unique_ptr<File> {
        ::unlink(temporary.c_str());
        ::close(fd);
        status = std::move(why);
        return nullptr;
    };
    size_t done = 0;
    if (const int error = writeUnguarded(fd, bytes.data(), bytes.size(), done); error != 0)
        return fail(error == kWroteNothing ? shortWriteStatus(done, bytes.size())
                                           : flushStatus(error));
    if (::fsync(fd) != 0) return fail(flushStatus(errno));
    // Under the name only once whole, and never over a file that another
    // program made meanwhile. Where the file system cannot rename without
    // replacing, a second name made and the first taken away does the same.
    int error = 0;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if ((error == EINVAL || error == ENOSYS) && ::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            error = 0;
        } else if (error == EINVAL || error == ENOSYS) {
            error = errno;
        }
    }
    if (error != 0) return fail(statusForErrno(error));
    if (const int flushed = syncFolder(folderOf(path)); flushed != 0) {
        ::close(fd);
        status = flushStatus(flushed);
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
