// The host's files through POSIX calls, with the system's failures given the
// DOS error numbers the programs report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/pc/Files.h"

namespace pc {

// The DOS error number for an errno value; general failure (31) for those
// DOS has no better word for. A missing file and a missing folder share
// ENOENT, so the caller who knows the name tells them apart.
int dosErrorForErrno(int error);

// The failures every FileSystem reports alike when a transfer stops short.
FileStatus shortReadStatus(size_t done, size_t asked);   // code 100
FileStatus shortWriteStatus(size_t done, size_t asked);  // code 101
FileStatus fileNotOpenStatus();                          // code 103, after close()

// Host files opened without being held up. What the programs and the
// simulator read must be a regular file: a FIFO would block the open or
// the read forever, a device could give bytes without end, and opening some
// devices does something by itself. So the name is looked at before it is
// opened and the open does not wait (O_NONBLOCK, cleared afterwards).
struct HostFile {
    int fd = -1;
    int error = 0;       // the errno value of a failure, or 0 for one below
    std::string reason;  // why it failed: the system's words, or what the name is
    bool ok() const { return fd >= 0; }
};

// What a name of that mode is when it is not a regular file, for messages:
// "not a regular file (a FIFO)"; for a folder the system's words.
std::string notRegularReason(unsigned mode);

// An existing regular file, opened with `flags` (O_RDONLY or O_RDWR). A
// folder fails with EISDIR; any other kind of file fails with error 0 and a
// reason such as "not a regular file (a FIFO)".
HostFile openRegularFile(const std::string& path, int flags);

// A file to write, created or emptied (`flags` is O_WRONLY or O_RDWR;
// O_CREAT and O_TRUNC are added). A FIFO is taken only when a process has
// it open for reading, so that no one waits for a reader who never comes:
// without one it fails with ENXIO and the reason "nothing reads from the
// pipe". A FIFO is opened for writing only, whatever `flags` asked.
HostFile openForWriting(const std::string& path, int flags);

// The whole of a regular file of at most `maxBytes` bytes. On failure
// `error` is a line naming the file and the reason; `what` ("a disk image")
// says in it what the file was too large for.
bool readRegularFile(const std::string& path, size_t maxBytes, const char* what,
                     std::vector<uint8_t>& data, std::string& error);

// Writes all `size` bytes to `fd`, going on after interruptions; `done`
// says how many went. 0, or the errno value of the failure (EIO for a write
// that took nothing). A pipe whose reader has gone fails with EPIPE: the
// signal that would end the program without a word is held back and taken
// away unseen.
int writeAll(int fd, const uint8_t* data, size_t size, size_t& done);

// Names are used as given: no extension is added and no case is changed.
// Files opened for reading (Read, ReadWrite) must be regular files; Create
// also takes a device such as /dev/null and a pipe that someone reads, as
// openForWriting says; CreateNew makes a new regular file or fails with 80.
// Writes to a regular file are plain system calls; only a pipe or a socket
// gets writeAll's guard against SIGPIPE. Every call of a File sets its `status`, to ok when
// the call succeeded. A read that meets the end of the file before `size`
// bytes is a short read.
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(std::string_view name, OpenMode mode, FileStatus& status) override;
    bool remove(std::string_view name, FileStatus& status) override;
    // Made as NAME.part beside `name` (locked, written, flushed), then
    // renamed to `name` without replacing anything, the folder flushed.
    std::unique_ptr<File> createWhole(std::string_view name, std::span<const uint8_t> bytes,
                                      FileStatus& status) override;
    // The same device and inode; false when either cannot be looked at.
    bool sameFile(std::string_view a, std::string_view b) override;
    // Every call is the system's own, for any thread.
    bool readsBeside() const override { return true; }
    // The new file is the temporary NAME.part next to where `name` leads
    // (through links), locked while it is written, flushed to the disk and
    // renamed over the target on close(), the folder flushed after; it
    // keeps the old file's permissions, and a file that may not be written
    // is refused (5) as an open would refuse it. A temporary that a run
    // which died left behind is taken over; one another run has locked is
    // refused (32). A name that is a device or a pipe is written in place,
    // as Create does, or refused (5) when `target` asks for a regular file.
    std::unique_ptr<File> openReplacing(std::string_view name, FileStatus& status,
                                        ReplaceTarget target = ReplaceTarget::AnyFile) override;
};

}  // namespace pc
