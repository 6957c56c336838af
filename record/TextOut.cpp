/*
 * Appends text at end_ in a string kept at its full size, up to limit_. When room runs out, grow
 * hands the buffered bytes to the sink and starts over, or enlarges the string. A sink gets the
 * tail only from a last flush.
 */
#include "record/TextOut.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace record {

TextOut::TextOut(size_t reserve) {
    text_.resize(std::max<size_t>(reserve, 64));
    end_ = start();
    limit_ = start() + text_.size();
}

TextOut::TextOut(Sink sink, size_t chunk) : TextOut(chunk) {
    sink_ = std::move(sink);
}

void TextOut::grow(size_t more) {
    if (sink_ && end_ != start()) {
        flush();
        if (more <= text_.size()) return;
    }
    // Kept as a count, since resize may move the bytes and leave end_ and limit_ dangling. With 60
    // of 64 used and 10 more wanted, the size becomes 128.
    const size_t kept = static_cast<size_t>(end_ - start());
    text_.resize(std::max(2 * text_.size(), kept + more));
    end_ = start() + kept;
    limit_ = start() + text_.size();
}

// The digits go straight into the buffer, which has room for the longest.
constexpr size_t kMostDigits = 20;

template <typename N>
void TextOut::digits(N n) {
    if (static_cast<size_t>(limit_ - end_) < kMostDigits) grow(kMostDigits);
    end_ = std::to_chars(end_, limit_, n).ptr;
}

void TextOut::number(int64_t n) { digits(n); }
void TextOut::number(uint64_t n) { digits(n); }

void TextOut::fixed2(double value) {
    long long hundredths = std::llround(value * 100);
    // The sign is written apart because the division would lose it: -0.05 is -5 hundredths and
    // gives "-0.05", while -0.004 rounds to 0 and gives "0.00".
    if (hundredths < 0) {
        put('-');
        hundredths = -hundredths;
    }
    number(int64_t{hundredths / 100});
    put('.');
    put(static_cast<char>('0' + hundredths / 10 % 10));
    put(static_cast<char>('0' + hundredths % 10));
}

void TextOut::putThrough(std::string_view text) {
    if (!sink_ || text.size() < text_.size()) {
        put(text);
        return;
    }
    // What is buffered goes first, to keep the order.
    flush();
    sink_(text);
    handed_ += text.size();
}

void TextOut::flush() {
    const size_t used = static_cast<size_t>(end_ - start());
    if (!sink_ || used == 0) return;
    sink_(std::string_view(start(), used));
    handed_ += used;
    end_ = start();
}

std::string TextOut::take() {
    // Cuts off the unused room past end_.
    text_.resize(static_cast<size_t>(end_ - start()));
    end_ = limit_ = nullptr;
    return std::move(text_);
}

}  // namespace record
