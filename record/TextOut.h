// Text made of many short pieces, written at the end of a buffer that grows
// as needed, or that is handed on whenever it holds a chunk (a report written
// into its file as it is made). The report and the map are tens of
// thousands of pieces: each is copied into place here without a call of its
// own.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace record {

class TextOut {
public:
    // Where the text goes, a chunk at a time; each chunk is only valid
    // during the call.
    using Sink = std::function<void(std::string_view chunk)>;

    // Into the buffer, which take() gives; room for `reserve` bytes first.
    explicit TextOut(size_t reserve = 0);
    // Into `sink`, in chunks of about `chunk` bytes and the rest at flush().
    TextOut(Sink sink, size_t chunk);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(char c) {
        if (end_ == limit_) grow(1);
        *end_++ = c;
    }
    void put(std::string_view text) {
        if (static_cast<size_t>(limit_ - end_) < text.size()) grow(text.size());
        copy(end_, text.data(), text.size());
        end_ += text.size();
    }
    // Also for a literal, whose length the compiler knows.
    void put(const char* text) { put(std::string_view(text)); }
    void number(int64_t n);
    void number(uint64_t n);
    void number(int n) { number(int64_t{n}); }
    // With two decimals, rounded to the nearest hundredth.
    void fixed2(double value);

    // A text put as it stands; with a sink, a piece as long as a chunk or
    // longer (a part of the text made ahead) is handed on after what is
    // buffered, rather than copied into a buffer grown to take it.
    void putThrough(std::string_view text);

    // Bytes written so far, handed on or not.
    uint64_t size() const { return handed_ + static_cast<uint64_t>(end_ - start()); }

    // The sink gets what is left.
    void flush();
    // The text, without a sink. The object is used up.
    std::string take();

private:
    char* start() { return text_.data(); }
    const char* start() const { return text_.data(); }
    // Room for `more` bytes: the chunk handed on, or the buffer made larger.
    void grow(size_t more);
    template <typename N>
    void digits(N n);
    // Most pieces are a few bytes long: they are copied with moves of a
    // fixed size that may overlap, not with a call of the library's copy,
    // which costs more than such a piece. Never with a null pointer: an
    // empty view may have none.
    static void copy(char* to, const char* from, size_t n) {
        if (n > 16)
            std::memcpy(to, from, n);
        else if (n >= 8)
            copyEnds<uint64_t>(to, from, n);
        else if (n >= 4)
            copyEnds<uint32_t>(to, from, n);
        else
            for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    // `n` bytes, from one to two words of them: the first word and the
    // last, which overlap where `n` is less than two words.
    template <typename Word>
    static void copyEnds(char* to, const char* from, size_t n) {
        Word head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    }

    std::string text_;  // its whole size is room; the text ends at end_
    char* end_ = nullptr;
    char* limit_ = nullptr;
    Sink sink_;
    uint64_t handed_ = 0;
};

}  // namespace record
