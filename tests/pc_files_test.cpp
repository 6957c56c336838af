// Files: the POSIX file system and its DOS error numbers, the test doubles,
// and how a file error is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/pc/Console.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Files.h"
#include "lib/pc/Halt.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kTen = {0, 1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF};

// A fresh folder per test, removed afterwards even where a test took the
// permissions away.
class PosixFilesTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pc_files_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, ignored);
    }

    std::string path(const std::string& name) const { return (root_ / name).string(); }
    void makeFile(const std::string& name, const std::vector<uint8_t>& bytes,
                  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        FileStatus status;
        auto file = files_.open(path(name), OpenMode::Create, status);
        ASSERT_NE(file, nullptr) << status.reason;
        file->write(bytes.data(), bytes.size(), status);
        ASSERT_TRUE(status.ok()) << status.reason;
        ASSERT_TRUE(file->close().ok());
        fs::permissions(path(name), perms);
    }

    fs::path root_;
    PosixFileSystem files_;
};

TEST(DosErrors, ErrnoTable) {
    struct Case {
        int error;
        int dos;
    };
    const Case cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},
        {EPERM, 5},   {EROFS, 5},   {EISDIR, 5},       {EBUSY, 5},  {ETXTBSY, 5}, {EBADF, 6},
        {EEXIST, 80}, {EIO, 31},    {EINVAL, 31},      {ELOOP, 31}, {0, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(dosErrorForErrno(c.error), c.dos) << c.error;
}

TEST_F(PosixFilesTest, OpenFailuresAndTheirNumbers) {
    makeFile("present.bin", kTen);
    makeFile("readonly.bin", kTen, fs::perms::owner_read);
    makeFile("secret.bin", kTen, fs::perms::none);
    fs::create_directory(path("folder"));
    fs::create_directory(path("locked"));
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = geteuid() == 0;  // permissions do not stop root

    struct Case {
        const char* name;
        OpenMode mode;
        int code;
        int error;  // whose strerror text is the reason
        bool needsPermissions;
    };
    const std::string longName(300, 'n');
    const Case cases[] = {
        {"missing.bin", OpenMode::Read, 2, ENOENT, false},
        {"missing.bin", OpenMode::ReadWrite, 2, ENOENT, false},
        {"nofolder/x.bin", OpenMode::Read, 3, ENOENT, false},
        {"nofolder/x.bin", OpenMode::Create, 3, ENOENT, false},
        {"no/such/folders/x.bin", OpenMode::Create, 3, ENOENT, false},
        {"present.bin/x.bin", OpenMode::Read, 3, ENOTDIR, false},
        {"present.bin/x.bin", OpenMode::Create, 3, ENOTDIR, false},
        {longName.c_str(), OpenMode::Read, 3, ENAMETOOLONG, false},
        {"folder", OpenMode::Read, 5, EISDIR, false},
        {"folder", OpenMode::ReadWrite, 5, EISDIR, false},
        {"folder", OpenMode::Create, 5, EISDIR, false},
        {"readonly.bin", OpenMode::ReadWrite, 5, EACCES, true},
        {"readonly.bin", OpenMode::Create, 5, EACCES, true},
        {"secret.bin", OpenMode::Read, 5, EACCES, true},
        {"locked/new.bin", OpenMode::Create, 5, EACCES, true},
    };
    for (const Case& c : cases) {
        if (c.needsPermissions && root) continue;
        SCOPED_TRACE(testing::Message() << c.name << " mode " << static_cast<int>(c.mode));
        FileStatus status;
        EXPECT_EQ(files_.open(path(c.name), c.mode, status), nullptr);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.reason, std::strerror(c.error));
    }
    if (root) std::printf("[ NOTE     ] running as root: permission cases skipped\n");
}

TEST_F(PosixFilesTest, OpensThatSucceed) {
    makeFile("present.bin", kTen);
    makeFile("readonly.bin", kTen, fs::perms::owner_read);
    for (const auto& [name, mode] :
         {std::pair{"present.bin", OpenMode::Read}, std::pair{"present.bin", OpenMode::ReadWrite},
          std::pair{"readonly.bin", OpenMode::Read}, std::pair{"new.bin", OpenMode::Create}}) {
        FileStatus status{99, "stale"};
        auto file = files_.open(path(name), mode, status);
        EXPECT_NE(file, nullptr) << name;
        EXPECT_TRUE(status.ok()) << name;
        EXPECT_TRUE(status.reason.empty()) << name;
    }
}

TEST_F(PosixFilesTest, SameFileThroughAnyName) {
    makeFile("image.raw", kTen);
    makeFile("other.raw", kTen);
    fs::create_hard_link(path("image.raw"), path("hard.raw"));
    fs::create_symlink(path("image.raw"), path("soft.raw"));
    fs::create_directory(root_ / "sub");
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {path("image.raw"), path("image.raw"), true},
        {path("image.raw"), path("sub/../image.raw"), true},
        {path("image.raw"), path("hard.raw"), true},
        {path("soft.raw"), path("image.raw"), true},
        {path("image.raw"), path("other.raw"), false},  // the same bytes, another file
        {path("image.raw"), path("missing.raw"), false},
        {path("missing.raw"), path("missing.raw"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(files_.sameFile(c.a, c.b), c.same) << c.a << " " << c.b;
    // Test doubles: by name, or as the file system they wrap.
    MemoryFileSystem memory;
    EXPECT_TRUE(memory.sameFile("a", "a"));
    EXPECT_FALSE(memory.sameFile("a", "b"));
    FaultyFileSystem faulty(files_);
    EXPECT_TRUE(faulty.sameFile(path("hard.raw"), path("soft.raw")));
}

TEST_F(PosixFilesTest, CreateUsesTheNameAsGivenAndEmptiesAnOldFile) {
    makeFile("IMAGE", kTen);
    FileStatus status;
    auto file = files_.open(path("IMAGE"), OpenMode::Create, status);
    ASSERT_NE(file, nullptr);
    uint64_t size = 99;
    ASSERT_TRUE(file->size(size, status));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(fs::file_size(path("IMAGE")), 0u);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_), fs::directory_iterator()),
              std::vector<fs::path>{root_ / "IMAGE"});
}

TEST_F(PosixFilesTest, WriteSeekReadAndSize) {
    FileStatus status;
    auto file = files_.open(path("data"), OpenMode::Create, status);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), 10u);
    EXPECT_TRUE(status.ok());
    ASSERT_TRUE(file->seek(8, status));
    uint8_t tail[2] = {};
    EXPECT_EQ(file->read(tail, 2, status), 2u);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(tail[0], 0xFE);
    EXPECT_EQ(tail[1], 0xFF);
    // Writing past the end leaves a gap of zeros.
    ASSERT_TRUE(file->seek(12, status));
    EXPECT_EQ(file->write(kTen.data() + 9, 1, status), 1u);
    uint64_t size = 0;
    ASSERT_TRUE(file->size(size, status));
    EXPECT_EQ(size, 13u);
    ASSERT_TRUE(file->seek(10, status));
    uint8_t gap[3] = {1, 1, 1};
    EXPECT_EQ(file->read(gap, 3, status), 3u);
    EXPECT_EQ(gap[0], 0);
    EXPECT_EQ(gap[1], 0);
    EXPECT_EQ(gap[2], 0xFF);
    EXPECT_TRUE(file->close().ok());
}

TEST_F(PosixFilesTest, ShortReadIsDiskReadError) {
    makeFile("ten.bin", kTen);
    FileStatus status;
    auto file = files_.open(path("ten.bin"), OpenMode::Read, status);
    ASSERT_NE(file, nullptr);
    uint8_t buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 16, status), 10u);
    EXPECT_EQ(status.code, dos::kDiskReadError);
    EXPECT_EQ(status.reason, "only 10 of 16 bytes could be read");
    EXPECT_EQ(buffer[9], 0xFF);
    EXPECT_EQ(file->read(buffer, 4, status), 0u);
    EXPECT_EQ(status.code, dos::kDiskReadError);
    EXPECT_EQ(status.reason, "only 0 of 4 bytes could be read");
    // A read of nothing at the end is not short.
    EXPECT_EQ(file->read(buffer, 0, status), 0u);
    EXPECT_TRUE(status.ok());
}

TEST_F(PosixFilesTest, WritingAFileOpenedForReadingIsInvalidHandle) {
    makeFile("ten.bin", kTen);
    FileStatus status;
    auto file = files_.open(path("ten.bin"), OpenMode::Read, status);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write(kTen.data(), 1, status), 0u);
    EXPECT_EQ(status.code, dos::kInvalidHandle);
    EXPECT_EQ(status.reason, std::strerror(EBADF));
}

TEST_F(PosixFilesTest, FullDeviceIsDiskWriteError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    FileStatus status;
    auto file = files_.open("/dev/full", OpenMode::Create, status);
    ASSERT_NE(file, nullptr) << status.reason;
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), 0u);
    EXPECT_EQ(status.code, dos::kDiskWriteError);
    EXPECT_EQ(status.reason, std::strerror(ENOSPC));
}

// A write the system refuses with EIO (here a terminal whose other end has
// gone) is reported in the system's words, not as a count of bytes.
TEST_F(PosixFilesTest, InputOutputErrorKeepsTheSystemsReason) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const std::string slave = ::ptsname(master);
    FileStatus status;
    auto file = files_.open(slave, OpenMode::Create, status);
    ASSERT_NE(file, nullptr) << status.reason;
    ::close(master);
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), 0u);
    EXPECT_EQ(status.code, dos::kGeneralFailure);
    EXPECT_EQ(status.reason, std::strerror(EIO));
}

// A FIFO, a device or a socket never holds a program up: what is read must
// be a regular file, and a pipe to write needs a reader already there.
TEST_F(PosixFilesTest, OnlyRegularFilesAreReadAndNoOpenWaits) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0) << std::strerror(errno);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string name;
        OpenMode mode;
        const char* reason;
    } cases[] = {
        {path("fifo"), OpenMode::Read, "not a regular file (a FIFO)"},
        {path("fifo"), OpenMode::ReadWrite, "not a regular file (a FIFO)"},
        {path("fifo"), OpenMode::Create, "nothing reads from the pipe"},
        {"/dev/zero", OpenMode::Read, "not a regular file (a character device)"},
        {"/dev/null", OpenMode::ReadWrite, "not a regular file (a character device)"},
        {socketPath, OpenMode::Read, "not a regular file (a socket)"},
        {socketPath, OpenMode::Create, "not a regular file (a socket)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " mode " << static_cast<int>(c.mode));
        FileStatus status;
        EXPECT_EQ(files_.open(c.name, c.mode, status), nullptr);
        EXPECT_EQ(status.code, dos::kAccessDenied);
        EXPECT_EQ(status.reason, c.reason);
    }
    ::close(socketFd);

    // With a reader the pipe takes the image, and the writes block again as
    // a file's do.
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FileStatus status;
    auto file = files_.open(path("fifo"), OpenMode::Create, status);
    ASSERT_NE(file, nullptr) << status.reason;
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), kTen.size());
    std::vector<uint8_t> got(kTen.size());
    EXPECT_EQ(::read(reader, got.data(), got.size()), static_cast<ssize_t>(kTen.size()));
    EXPECT_EQ(got, kTen);
    // Once the reader has gone, a write is a failure with the system's
    // reason, not a SIGPIPE that would end the program without a word: a
    // pipe keeps its guard, which a regular file no longer needs.
    ::close(reader);
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), 0u);
    EXPECT_EQ(status.reason, std::strerror(EPIPE));
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(file->close().ok());

    // A device that only takes bytes will do as something to write to.
    file = files_.open("/dev/null", OpenMode::Create, status);
    ASSERT_NE(file, nullptr) << status.reason;
    EXPECT_EQ(file->write(kTen.data(), kTen.size(), status), kTen.size());
}

TEST_F(PosixFilesTest, WholeFilesAreReadUpToTheirCap) {
    makeFile("ten.bin", kTen);
    makeFile("empty.bin", {});
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    const struct {
        std::string name;
        size_t cap;
        const char* error;  // empty: read whole
    } cases[] = {
        {path("ten.bin"), 10, ""},
        {path("empty.bin"), 10, ""},
        {path("ten.bin"), 9, ": more than 9 bytes, too large for a test"},
        {path("missing.bin"), 10, "cannot open : No such file or directory"},
        {path("fifo"), 10, "cannot open : not a regular file (a FIFO)"},
        {path("folder"), 10, "cannot open : Is a directory"},
        {"/dev/zero", 10, "cannot open : not a regular file (a character device)"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = {1, 2, 3};
        std::string error;
        const bool ok = readRegularFile(c.name, c.cap, "a test", data, error);
        EXPECT_EQ(ok, *c.error == '\0') << c.name;
        if (ok) {
            EXPECT_EQ(data, c.name == path("ten.bin") ? kTen : std::vector<uint8_t>{});
            continue;
        }
        // The message names the file: after "cannot open " or at the start.
        std::string expected = c.error;
        expected.insert(expected.rfind(": "), c.name);
        EXPECT_EQ(error, expected);
    }
}

TEST_F(PosixFilesTest, AClosedFileIsNotOpen) {
    makeFile("ten.bin", kTen);
    FileStatus status;
    auto file = files_.open(path("ten.bin"), OpenMode::ReadWrite, status);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->close().ok());
    uint8_t byte = 0;
    uint64_t size = 0;
    EXPECT_EQ(file->read(&byte, 1, status), 0u);
    EXPECT_EQ(status.code, dos::kFileNotOpen);
    EXPECT_EQ(file->write(&byte, 1, status), 0u);
    EXPECT_EQ(status.code, dos::kFileNotOpen);
    EXPECT_FALSE(file->seek(0, status));
    EXPECT_EQ(status.code, dos::kFileNotOpen);
    EXPECT_FALSE(file->size(size, status));
    EXPECT_EQ(status.code, dos::kFileNotOpen);
    EXPECT_EQ(file->close().code, dos::kFileNotOpen);
}

// A replacing file takes its name's place only when closed whole; where the
// name leads through a link, the link stays and its target is replaced.
TEST_F(PosixFilesTest, ReplacingTakesThePlaceOnlyWhenClosedWhole) {
    makeFile("old.bin", kTen,
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory(root_ / "sub");
    fs::create_symlink("sub/target.bin", path("link.bin"));  // dangling, relative
    const std::vector<uint8_t> fresh = {9, 8, 7};
    auto write = [&](const std::string& name, bool close) {
        FileStatus status;
        auto file = files_.openReplacing(path(name), status);
        EXPECT_NE(file, nullptr) << name << ": " << status.reason;
        if (!file) return;
        // Nothing shows under the name until the file is closed.
        EXPECT_EQ(fs::exists(path(name)) ? fs::file_size(path(name)) : 0u,
                  name == "old.bin" ? kTen.size() : 0u);
        file->write(fresh.data(), fresh.size(), status);
        EXPECT_TRUE(status.ok()) << status.reason;
        if (close) {
            EXPECT_TRUE(file->close().ok()) << name;
        }
    };
    auto read = [&](const std::string& name) {
        std::vector<uint8_t> bytes(fs::file_size(path(name)));
        FileStatus status;
        auto file = files_.open(path(name), OpenMode::Read, status);
        if (file) file->read(bytes.data(), bytes.size(), status);
        return bytes;
    };
    auto entries = [&] {
        return std::distance(fs::directory_iterator(root_), fs::directory_iterator());
    };

    write("old.bin", false);
    EXPECT_EQ(read("old.bin"), kTen) << "dropped: the old file stays";
    EXPECT_EQ(entries(), 3) << "and the temporary one is gone";
    write("old.bin", true);
    EXPECT_EQ(read("old.bin"), fresh);
    EXPECT_EQ(fs::status(path("old.bin")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write("new.bin", true);
    EXPECT_EQ(read("new.bin"), fresh);
    write("link.bin", true);
    EXPECT_TRUE(fs::is_symlink(path("link.bin")));
    EXPECT_EQ(read("sub/target.bin"), fresh);
    EXPECT_EQ(entries(), 4);

    // A device is written in place, never renamed over; a folder and a link
    // into a missing folder are refused as a Create refuses them.
    FileStatus status;
    auto device = files_.openReplacing("/dev/null", status);
    ASSERT_NE(device, nullptr) << status.reason;
    device->write(fresh.data(), fresh.size(), status);
    EXPECT_TRUE(status.ok() && device->close().ok()) << status.reason;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::create_symlink(path("nowhere/x.bin"), path("lost.bin"));
    const struct {
        std::string name;
        int code;
    } refused[] = {{"sub", dos::kAccessDenied}, {"lost.bin", dos::kPathNotFound}};
    for (const auto& c : refused) {
        FileStatus why;
        EXPECT_EQ(files_.openReplacing(path(c.name), why), nullptr) << c.name;
        EXPECT_EQ(why.code, c.code) << c.name << ": " << why.reason;
    }
    EXPECT_TRUE(fs::is_directory(path("sub")));
    EXPECT_EQ(entries(), 5);
}

// The temporary is NAME.part beside the target, the same for every run: a
// second run meets the first one's lock (32); one a dead run left behind is
// taken over and emptied; anything in its place that is not a plain file of
// ours (a link, a FIFO, a file with another name) is left alone. A name too
// long for the suffix gets a short one of its own, the same every time.
TEST_F(PosixFilesTest, ReplacingGoesThroughALockedPartFile) {
    const std::vector<uint8_t> fresh = {9, 8, 7};
    FileStatus status;
    auto first = files_.openReplacing(path("a.dsk"), status);
    ASSERT_NE(first, nullptr) << status.reason;
    EXPECT_TRUE(fs::exists(path("a.dsk.part")));
    FileStatus second;
    EXPECT_EQ(files_.openReplacing(path("a.dsk"), second), nullptr);
    EXPECT_EQ(second.code, dos::kSharingViolation);
    EXPECT_EQ(second.reason, "another run is writing it (" + path("a.dsk.part") + " is locked)");
    first->write(fresh.data(), fresh.size(), status);
    ASSERT_TRUE(first->close().ok());
    EXPECT_FALSE(fs::exists(path("a.dsk.part")));

    makeFile("b.dsk.part", kTen);  // what a run that was killed left
    auto again = files_.openReplacing(path("b.dsk"), status);
    ASSERT_NE(again, nullptr) << status.reason;
    again->write(fresh.data(), fresh.size(), status);
    ASSERT_TRUE(again->close().ok());
    EXPECT_EQ(fs::file_size(path("b.dsk")), fresh.size());

    makeFile("kept.bin", kTen);
    fs::create_symlink(path("kept.bin"), path("c.dsk.part"));
    fs::create_hard_link(path("kept.bin"), path("d.dsk.part"));
    ASSERT_EQ(::mkfifo(path("e.dsk.part").c_str(), 0600), 0);
    for (const char* name : {"c.dsk", "d.dsk", "e.dsk"}) {
        FileStatus why;
        EXPECT_EQ(files_.openReplacing(path(name), why), nullptr) << name;
        EXPECT_NE(why.code, 0) << name;
        EXPECT_FALSE(fs::exists(path(name))) << name;
    }
    EXPECT_EQ(fs::file_size(path("kept.bin")), kTen.size());

    const std::string longName = std::string(252, 'n') + ".po";  // 255 bytes
    auto lengthy = files_.openReplacing(path(longName), status);
    ASSERT_NE(lengthy, nullptr) << status.reason;
    FileStatus busy;
    EXPECT_EQ(files_.openReplacing(path(longName), busy), nullptr);
    EXPECT_EQ(busy.code, dos::kSharingViolation) << "another temporary name each time";
    lengthy->write(fresh.data(), fresh.size(), status);
    ASSERT_TRUE(lengthy->close().ok());
    EXPECT_EQ(fs::file_size(path(longName)), fresh.size());
}

// A file made whole: under its name only with all its bytes, locked, never
// over a name that is taken; a failure leaves nothing.
TEST_F(PosixFilesTest, CreateWholeAppearsOnlyWhole) {
    const std::vector<uint8_t> head = {1, 2, 3, 4};
    FileStatus status;
    auto made = files_.createWhole(path("new.raw"), head, status);
    ASSERT_NE(made, nullptr) << status.reason;
    EXPECT_EQ(fs::file_size(path("new.raw")), head.size());
    EXPECT_FALSE(fs::exists(path("new.raw.part")));
    auto other = files_.open(path("new.raw"), OpenMode::ReadWrite, status);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->lock(status)) << "made without its lock";
    EXPECT_EQ(status.code, dos::kSharingViolation);
    EXPECT_EQ(made->write(head.data(), head.size(), status), head.size());
    EXPECT_EQ(fs::file_size(path("new.raw")), 2 * head.size()) << "not placed at its end";

    FileStatus taken;
    EXPECT_EQ(files_.createWhole(path("new.raw"), head, taken), nullptr);
    EXPECT_EQ(taken.code, dos::kFileExists);
    fs::create_symlink(path("nowhere"), path("dangling.raw"));
    EXPECT_EQ(files_.createWhole(path("dangling.raw"), head, taken), nullptr);
    EXPECT_EQ(taken.code, dos::kFileExists);
    EXPECT_EQ(files_.createWhole(path("missing/x.raw"), head, taken), nullptr);
    EXPECT_EQ(taken.code, dos::kPathNotFound);
}

// ---- Memory file system -------------------------------------------------

// What every file system does alike for an exclusive create, a positioned
// write, a lock and a removal; `name` is where a file may be made.
void expectCreateNewWriteAtLockAndRemove(FileSystem& files, const std::string& name) {
    FileStatus status;
    auto file = files.open(name, OpenMode::CreateNew, status);
    ASSERT_NE(file, nullptr) << status.reason;
    EXPECT_TRUE(status.ok());
    // The name is there now: a second exclusive create is refused, and the
    // file is not emptied.
    EXPECT_EQ(file->write(kTen.data(), 4, status), 4u);
    EXPECT_EQ(files.open(name, OpenMode::CreateNew, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileExists);

    // writeAt writes where it is told and leaves the position; past the end
    // the gap reads as zeros.
    EXPECT_EQ(file->writeAt(1, kTen.data() + 8, 2, status), 2u);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(file->writeAt(7, kTen.data() + 9, 1, status), 1u);
    EXPECT_EQ(file->write(kTen.data() + 5, 1, status), 1u);
    uint64_t size = 0;
    ASSERT_TRUE(file->size(size, status));
    EXPECT_EQ(size, 8u);
    ASSERT_TRUE(file->seek(0, status));
    uint8_t bytes[8] = {};
    EXPECT_EQ(file->read(bytes, 8, status), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0, 0xFE, 0xFF, 3, 5, 0, 0, 0xFF}));

    // One lock at a time: another open of the file is refused at once, and
    // gets it once the first is closed. Asking again on the same open holds.
    ASSERT_TRUE(file->lock(status)) << status.reason;
    EXPECT_TRUE(file->lock(status));
    auto second = files.open(name, OpenMode::ReadWrite, status);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->lock(status));
    EXPECT_EQ(status.code, dos::kSharingViolation);
    EXPECT_FALSE(status.reason.empty());
    EXPECT_TRUE(file->close().ok());
    EXPECT_TRUE(second->lock(status)) << status.reason;
    EXPECT_TRUE(second->close().ok());
    EXPECT_FALSE(second->lock(status));
    EXPECT_EQ(status.code, dos::kFileNotOpen);
    EXPECT_EQ(second->writeAt(0, kTen.data(), 1, status), 0u);
    EXPECT_EQ(status.code, dos::kFileNotOpen);

    EXPECT_TRUE(files.remove(name, status)) << status.reason;
    EXPECT_EQ(files.open(name, OpenMode::Read, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileNotFound);
    EXPECT_FALSE(files.remove(name, status));
    EXPECT_EQ(status.code, dos::kFileNotFound);
}

TEST_F(PosixFilesTest, CreateNewWriteAtLockAndRemove) {
    expectCreateNewWriteAtLockAndRemove(files_, path("new.raw"));
    // An exclusive create opens nothing that is there already, not even a
    // link that leads nowhere, and names a missing folder as such.
    fs::create_symlink(path("nowhere/target"), path("dangling"));
    FileStatus status;
    EXPECT_EQ(files_.open(path("dangling"), OpenMode::CreateNew, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileExists);
    EXPECT_EQ(files_.open(path("nofolder/new.raw"), OpenMode::CreateNew, status), nullptr);
    EXPECT_EQ(status.code, dos::kPathNotFound);
    // A file that may not be written keeps its lock to itself too: a read
    // only open can lock it as well.
    makeFile("ro.raw", kTen, fs::perms::owner_read);
    auto ro = files_.open(path("ro.raw"), OpenMode::Read, status);
    ASSERT_NE(ro, nullptr);
    EXPECT_TRUE(ro->lock(status)) << status.reason;
}

TEST_F(PosixFilesTest, TheLockHoldsAgainstAnotherProgram) {
    makeFile("held.raw", kTen);
    FileStatus status;
    auto file = files_.open(path("held.raw"), OpenMode::ReadWrite, status);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->lock(status));
    // A child process stands for a second run: refused while the lock is
    // held; once it is released (the file closed), it gets the lock.
    auto childLocks = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            PosixFileSystem files;
            FileStatus s;
            auto other = files.open(path("held.raw"), OpenMode::ReadWrite, s);
            const bool locked = other && other->lock(s);
            ::_exit(locked ? 0 : s.code == dos::kSharingViolation ? 32 : 1);
        }
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    };
    EXPECT_EQ(childLocks(), 32);
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(childLocks(), 0);
}

TEST(MemoryFileSystem, CreateNewWriteAtLockAndRemove) {
    MemoryFileSystem memory;
    expectCreateNewWriteAtLockAndRemove(memory, "new.raw");
    // A file that is open is not removed from under its open.
    memory.put("open.raw", kTen);
    FileStatus status;
    auto file = memory.open("open.raw", OpenMode::Read, status);
    EXPECT_FALSE(memory.remove("open.raw", status));
    EXPECT_NE(memory.find("open.raw"), nullptr);
    file.reset();
    EXPECT_TRUE(memory.remove("open.raw", status));
}

TEST(MemoryFileSystem, FailsLikeThePosixOne) {
    MemoryFileSystem memory;
    memory.put("in.img", kTen);
    FileStatus status;
    EXPECT_EQ(memory.open("missing.img", OpenMode::Read, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileNotFound);
    EXPECT_EQ(status.reason, std::strerror(ENOENT));
    EXPECT_EQ(memory.open("missing.img", OpenMode::ReadWrite, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileNotFound);
    EXPECT_EQ(memory.find("missing.img"), nullptr);

    auto file = memory.open("in.img", OpenMode::Read, status);
    ASSERT_NE(file, nullptr);
    uint8_t buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 16, status), 10u);
    EXPECT_EQ(status.code, dos::kDiskReadError);
    EXPECT_EQ(status.reason, "only 10 of 16 bytes could be read");
    EXPECT_EQ(file->write(buffer, 1, status), 0u);
    EXPECT_EQ(status.code, dos::kInvalidHandle);
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(file->read(buffer, 1, status), 0u);
    EXPECT_EQ(status.code, dos::kFileNotOpen);
}

TEST(MemoryFileSystem, CreateWriteSeekRead) {
    MemoryFileSystem memory;
    memory.put("out.img", kTen);
    FileStatus status;
    auto file = memory.open("out.img", OpenMode::Create, status);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(memory.find("out.img"), nullptr);
    EXPECT_TRUE(memory.find("out.img")->empty());
    ASSERT_TRUE(file->seek(2, status));
    EXPECT_EQ(file->write(kTen.data() + 8, 2, status), 2u);
    EXPECT_EQ(*memory.find("out.img"), (std::vector<uint8_t>{0, 0, 0xFE, 0xFF}));
    ASSERT_TRUE(file->seek(10, status));
    uint8_t byte = 0;
    EXPECT_EQ(file->read(&byte, 1, status), 0u);
    EXPECT_EQ(status.code, dos::kDiskReadError);
    uint64_t size = 0;
    ASSERT_TRUE(file->size(size, status));
    EXPECT_EQ(size, 4u);
}

TEST(MemoryFileSystem, ReplacingTakesThePlaceOnClose) {
    MemoryFileSystem memory;
    memory.put("out.img", kTen);
    FileStatus status;
    auto file = memory.openReplacing("out.img", status);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write(kTen.data(), 2, status), 2u);
    EXPECT_EQ(*memory.find("out.img"), kTen);
    file.reset();
    EXPECT_EQ(*memory.find("out.img"), kTen) << "dropped without close()";
    file = memory.openReplacing("out.img", status);
    FileStatus busy;
    EXPECT_EQ(memory.openReplacing("out.img", busy), nullptr) << "a second run at once";
    EXPECT_EQ(busy.code, dos::kSharingViolation);
    EXPECT_EQ(file->write(kTen.data(), 2, status), 2u);
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(*memory.find("out.img"), (std::vector<uint8_t>{0, 1}));
}

// ---- Faulty file system -------------------------------------------------

class FaultyFilesTest : public testing::Test {
protected:
    void SetUp() override {
        memory_.put("a", std::vector<uint8_t>(100, 0xAA));
        memory_.put("b", std::vector<uint8_t>(100, 0xBB));
    }
    std::unique_ptr<File> open(const char* name, OpenMode mode = OpenMode::ReadWrite) {
        FileStatus status;
        auto file = faulty_.open(name, mode, status);
        EXPECT_TRUE(status.ok()) << name << ": " << status.reason;
        return file;
    }

    MemoryFileSystem memory_;
    FaultyFileSystem faulty_{memory_};
};

TEST_F(FaultyFilesTest, OpenFailureForTheNamedFileOnly) {
    faulty_.onlyFor("a");
    faulty_.failOpen({dos::kAccessDenied, "Permission denied"});
    FileStatus status;
    EXPECT_EQ(faulty_.open("a", OpenMode::Read, status), nullptr);
    EXPECT_EQ(status.code, dos::kAccessDenied);
    EXPECT_EQ(status.reason, "Permission denied");
    EXPECT_NE(open("b"), nullptr);
    EXPECT_EQ(faulty_.open("c", OpenMode::Read, status), nullptr);
    EXPECT_EQ(status.code, dos::kFileNotFound);  // the inner system's own failure
}

TEST_F(FaultyFilesTest, ShortReadAtTheNthRead) {
    faulty_.shortReadAt(3);
    auto file = open("a");
    uint8_t buffer[10];
    FileStatus status;
    for (int read = 1; read <= 4; ++read) {
        const size_t moved = file->read(buffer, 10, status);
        if (read == 3) {
            EXPECT_EQ(moved, 5u);
            EXPECT_EQ(status.code, dos::kDiskReadError);
            EXPECT_EQ(status.reason, "only 5 of 10 bytes could be read");
        } else {
            EXPECT_EQ(moved, 10u) << read;
            EXPECT_TRUE(status.ok()) << read;
        }
    }
    EXPECT_EQ(faulty_.reads(), 4);
}

TEST_F(FaultyFilesTest, DiskFullAfterSoManyBytesOverAllFiles) {
    faulty_.diskFullAfter(25);
    auto a = open("a", OpenMode::Create);
    auto b = open("b", OpenMode::Create);
    const std::vector<uint8_t> ten(10, 0x11);
    FileStatus status;
    EXPECT_EQ(a->write(ten.data(), 10, status), 10u);
    EXPECT_EQ(b->write(ten.data(), 10, status), 10u);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(a->write(ten.data(), 10, status), 5u);
    EXPECT_EQ(status.code, dos::kDiskWriteError);
    EXPECT_EQ(status.reason, std::strerror(ENOSPC));
    EXPECT_EQ(b->write(ten.data(), 1, status), 0u);
    EXPECT_EQ(status.code, dos::kDiskWriteError);
    EXPECT_EQ(memory_.find("a")->size(), 15u);
    EXPECT_EQ(faulty_.bytesWritten(), 25u);
}

TEST_F(FaultyFilesTest, PositionedWritesAreCountedAndFillTheDiskToo) {
    faulty_.diskFullAfter(15);
    auto a = open("a");
    const std::vector<uint8_t> ten(10, 0x11);
    FileStatus status;
    EXPECT_EQ(a->writeAt(200, ten.data(), 10, status), 10u);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(a->write(ten.data(), 1, status), 1u);
    EXPECT_EQ(a->writeAt(0, ten.data(), 10, status), 4u);
    EXPECT_EQ(status.code, dos::kDiskWriteError);
    EXPECT_EQ(faulty_.writes(), 3);
    EXPECT_EQ(faulty_.positionedWrites(), 2);
    EXPECT_EQ(faulty_.seeks(), 0);
    EXPECT_EQ(memory_.find("a")->size(), 210u);
    // Locks and removal go through to the file system behind.
    ASSERT_TRUE(a->lock(status));
    auto again = open("a");
    EXPECT_FALSE(again->lock(status));
    EXPECT_EQ(status.code, dos::kSharingViolation);
    a.reset();
    again.reset();
    EXPECT_TRUE(faulty_.remove("a", status));
    EXPECT_EQ(memory_.find("a"), nullptr);
}

TEST_F(FaultyFilesTest, CloseFailure) {
    faulty_.failClose({dos::kDiskWriteError, "Input/output error"});
    auto file = open("a");
    const FileStatus status = file->close();
    EXPECT_EQ(status.code, dos::kDiskWriteError);
    EXPECT_EQ(status.reason, "Input/output error");
}

// ---- Reporting ----------------------------------------------------------

int haltCode(Console& console, std::string_view name, const FileStatus& status) {
    try {
        failFile(console, name, status);
    } catch (const Halt& halt) {
        return halt.code;
    }
    return -1;
}

TEST(FileReport, PrintsNameCodeAndReasonThenHalts) {
    CaptureSink sink;
    Console console(sink);
    EXPECT_EQ(haltCode(console, "disk.img", {5, "Permission denied"}), 5);
    // Ошибка файла "disk.img": код 5 (Permission denied)
    EXPECT_EQ(sink.bytes(),
              "\x8E\xE8\xA8\xA1\xAA\xA0 \xE4\xA0\xA9\xAB\xA0 \"disk.img\": \xAA\xAE\xA4 5 "
              "(Permission denied)\n");
    EXPECT_EQ(sink.flushes(), 1);
}

TEST(FileReport, Cases) {
    struct Case {
        const char* name;
        FileStatus status;
        int exitCode;
        const char* printed;  // UTF-8
    };
    const Case cases[] = {
        {"a.img",
         {2, "No such file or directory"},
         2,
         "Ошибка файла \"a.img\": код 2 (No such file or directory)\n"},
        {"out",
         {101, "only 3 of 512 bytes could be written"},
         101,
         "Ошибка файла \"out\": код 101 (only 3 of 512 bytes could be written)\n"},
        {"диск.img",
         {3, "No such file or directory"},
         3,
         "Ошибка файла \"диск.img\": код 3 (No such file or directory)\n"},
        {"bad\xFF\xC0name",
         {5, "Permission denied"},
         5,
         "Ошибка файла \"bad??name\": код 5 (Permission denied)\n"},
        {"x", {80, ""}, 80, "Ошибка файла \"x\": код 80\n"},
        {"x", {0, ""}, 31, "Ошибка файла \"x\": код 31\n"},
    };
    for (const Case& c : cases) {
        CaptureSink sink;
        Console console(sink);
        EXPECT_EQ(haltCode(console, c.name, c.status), c.exitCode) << c.name;
        EXPECT_EQ(sink.utf8(), c.printed);
    }
}

TEST(FileReport, AFailureFromThePosixFilesEndToEnd) {
    PosixFileSystem files;
    FileStatus status;
    const std::string name = (fs::temp_directory_path() / "pc_no_such_folder/x.img").string();
    ASSERT_EQ(files.open(name, OpenMode::Create, status), nullptr);
    CaptureSink sink;
    Console console(sink);
    EXPECT_EQ(haltCode(console, name, status), dos::kPathNotFound);
    EXPECT_EQ(sink.utf8(), "Ошибка файла \"" + name + "\": код 3 (No such file or directory)\n");
}

}  // namespace
}  // namespace pc
