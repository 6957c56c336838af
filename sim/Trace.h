// A readable log of what the simulated bridge saw and did, each line stamped
// with the virtual time: commands, streams, frames, replies, link resets.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

class Trace {
public:
    // Takes ownership of an open file; null gives a trace that writes nothing.
    explicit Trace(std::FILE* file = nullptr) : file_(file) {}
    ~Trace() { close(); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // False also once a line could not be written: the rest is not tried.
    bool enabled() const { return file_ != nullptr && error_ == 0; }
    void line(int64_t nanoseconds, const std::string& text) {
        if (!enabled()) return;
        if (std::fprintf(file_, "%12.6f  %s\n", static_cast<double>(nanoseconds) / 1e9,
                         text.c_str()) < 0)
            failed();
    }
    // Closes the file. 0 when every line reached it, otherwise the errno
    // value of the first failure (a full disk, a pipe closed by its reader).
    int close() {
        if (file_ != nullptr && std::fclose(file_) != 0 && error_ == 0) failed();
        file_ = nullptr;
        return error_;
    }

private:
    void failed() { error_ = errno != 0 ? errno : EIO; }

    std::FILE* file_;
    int error_ = 0;
};

}  // namespace sim
