// The system calls made on a ppdev device, behind an interface so that the
// port logic runs in tests without a /dev/parport, and whole programs run
// over it against the simulated bridge.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace pc::hw {

// Each call returns what the system call returns, except that a failure
// returns -errno instead of -1 with errno set.
class PpdevDevice {
public:
    virtual ~PpdevDevice() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // PPCLAIM, which sleeps while another program has the port: gives up
    // with -ETIMEDOUT once `patienceNs` have passed.
    virtual int claim(int fd, int64_t patienceNs) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
    virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
    virtual void close(int fd) = 0;
};

// open(2), ioctl(2), read(2), write(2) and close(2). The claim is cut short
// by a timer signal (SIGALRM, with the handler and timer that were there
// before put back afterwards), the one thing that wakes the kernel's wait.
class SystemPpdevDevice final : public PpdevDevice {
public:
    int open(const char* path, int flags) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int claim(int fd, int64_t patienceNs) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    ssize_t write(int fd, const void* buffer, size_t count) override;
    void close(int fd) override;
};

// Runs `call` with a SIGALRM timer of `patienceNs` armed, so that a call that
// blocks is interrupted; -ETIMEDOUT when the timer cut it short, otherwise
// what `call` returned. The previous SIGALRM action and timer are put back.
int callWithPatience(int (*call)(int fd, unsigned long request), int fd, unsigned long request,
                     int64_t patienceNs);

}  // namespace pc::hw
