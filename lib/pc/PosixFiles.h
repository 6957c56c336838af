// The host's files through POSIX calls, with the system's failures given the
// DOS error numbers the programs report.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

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

// Names are used as given: no extension is added and no case is changed.
// Every call of a File sets its `status`, to ok when the call succeeded.
// A read that meets the end of the file before `size` bytes is a short read.
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<File> open(std::string_view name, OpenMode mode, FileStatus& status) override;
    // The same device and inode; false when either cannot be looked at.
    bool sameFile(std::string_view a, std::string_view b) override;
};

}  // namespace pc
