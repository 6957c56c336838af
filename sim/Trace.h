// A readable log of what the simulated bridge saw and did, each line stamped
// with the virtual time: commands, streams, frames, replies, link resets.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Trace {
public:
    // Takes ownership of an open file descriptor; -1 gives a trace that
    // writes nothing. The file may be a pipe: a reader who goes away makes
    // the trace fail (EPIPE), not the program end.
    explicit Trace(int fd = -1) : fd_(fd) {}
    ~Trace() { close(); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // False also once some of it could not be written: the rest is not tried.
    bool enabled() const { return fd_ >= 0 && error_ == 0; }
    void line(int64_t nanoseconds, const std::string& text);
    // Writes what is held back and closes the file. 0 when every line
    // reached it, otherwise the errno value of the first failure (a full
    // disk, a pipe closed by its reader).
    int close();

private:
    void flush();

    int fd_;
    int error_ = 0;
    std::string pending_;
};

}  // namespace sim
