#include "lib/pc/linux/PpdevDevice.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace pc::hw {

namespace {

int failure() {
    return -errno;
}

// Set by the timer's handler: the interruption was ours. A flag of the one
// handler, so static; only one patient call runs at a time.
volatile sig_atomic_t patienceRanOut = 0;

void onPatienceOver(int) {
    patienceRanOut = 1;
}

int plainIoctl(int fd, unsigned long request) {
    return ::ioctl(fd, request);
}

}  // namespace

int callWithPatience(int (*call)(int fd, unsigned long request), int fd, unsigned long request,
                     int64_t patienceNs) {
    struct sigaction handler {};
    handler.sa_handler = onPatienceOver;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no SA_RESTART: the call must come back with EINTR
    struct sigaction previous {};
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(patienceNs / 1'000'000'000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(patienceNs % 1'000'000'000 / 1000);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    itimerval before{};
    patienceRanOut = 0;
    sigaction(SIGALRM, &handler, &previous);
    sigset_t alarm, mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, &mask);
    setitimer(ITIMER_REAL, &timer, &before);

    int result = 0;
    do {
        result = call(fd, request) < 0 ? failure() : 0;
        // Another signal's EINTR: the patience is not used up, so go on.
    } while (result == -EINTR && patienceRanOut == 0);

    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    // A timer that ran before starts again with what it had left when we
    // began (the programs set none).
    if (before.it_value.tv_sec != 0 || before.it_value.tv_usec != 0)
        setitimer(ITIMER_REAL, &before, nullptr);
    if (result == -EINTR && patienceRanOut != 0) return -ETIMEDOUT;
    return result;
}

int SystemPpdevDevice::open(const char* path, int flags) {
    const int fd = ::open(path, flags);
    return fd >= 0 ? fd : failure();
}

int SystemPpdevDevice::ioctl(int fd, unsigned long request, void* argument) {
    const int result = ::ioctl(fd, request, argument);
    return result >= 0 ? result : failure();
}

int SystemPpdevDevice::claim(int fd, int64_t patienceNs) {
    return callWithPatience(plainIoctl, fd, PPCLAIM, patienceNs);
}

ssize_t SystemPpdevDevice::read(int fd, void* buffer, size_t count) {
    const ssize_t got = ::read(fd, buffer, count);
    return got >= 0 ? got : failure();
}

ssize_t SystemPpdevDevice::write(int fd, const void* buffer, size_t count) {
    const ssize_t put = ::write(fd, buffer, count);
    return put >= 0 ? put : failure();
}

void SystemPpdevDevice::close(int fd) {
    ::close(fd);
}

}  // namespace pc::hw
