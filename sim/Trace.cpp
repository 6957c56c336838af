#include "sim/Trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/pc/PosixFiles.h"

namespace sim {

namespace {
// Lines are gathered and written in pieces of about this size.
constexpr size_t kFlushBytes = 64 * 1024;
}  // namespace

void Trace::line(int64_t nanoseconds, const std::string& text) {
    if (!enabled()) return;
    char stamp[40];
    const int n =
        std::snprintf(stamp, sizeof stamp, "%12.6f  ", static_cast<double>(nanoseconds) / 1e9);
    pending_.append(stamp, static_cast<size_t>(n)).append(text).push_back('\n');
    if (pending_.size() >= kFlushBytes) flush();
}

void Trace::flush() {
    size_t done = 0;
    if (error_ == 0 && !pending_.empty())
        error_ = pc::writeAll(fd_, reinterpret_cast<const uint8_t*>(pending_.data()),
                              pending_.size(), done);
    pending_.clear();
}

int Trace::close() {
    if (fd_ < 0) return error_;
    flush();
    // Linux releases the descriptor even when close() is interrupted.
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
    return error_;
}

}  // namespace sim
