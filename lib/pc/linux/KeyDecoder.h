// Terminal input bytes turned into the key codes of INT 16h function 10h:
// scan code << 8 | character. A terminal sends Esc both as a key of its own
// and as the start of the sequences for cursor and function keys; an Esc
// that no further byte follows within kEscapeTimeoutNs is the Esc key.
//
// Pure: time comes in with each call, so the decoder runs the same in a
// test as on a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace pc::hw {

class KeyDecoder {
public:
    static constexpr int64_t kEscapeTimeoutNs = 30'000'000;
    // Longer escape sequences are not from a key; they end as unknown keys.
    static constexpr size_t kMaxSequence = 16;

    // One byte as read at `nowNs`.
    void feed(uint8_t byte, int64_t nowNs);
    // Decides what has waited kEscapeTimeoutNs since its last byte by
    // `nowNs`: a lone Esc becomes the Esc key, a cut-off sequence an unknown
    // key, a cut-off UTF-8 character nothing.
    void settle(int64_t nowNs);
    // When settle() will decide the bytes held back, if any are.
    std::optional<int64_t> deadline() const;
    // Whether the bytes held back are a lone Esc: the Esc key, or the start
    // of a sequence whose next byte is still on its way.
    bool holdsLoneEscape() const { return sequence_.size() == 1; }

    size_t waiting() const { return keys_.size(); }
    // The first decoded key, left in place.
    bool peek(uint16_t& code) const;
    // The first decoded key, taken.
    bool take(uint16_t& code);

private:
    void decodeFresh(uint8_t byte);
    void continueEscape(uint8_t byte);
    void continueUtf8(uint8_t byte);
    void finishSequence(uint8_t final);
    void emit(uint16_t code) { keys_.push_back(code); }

    std::deque<uint16_t> keys_;
    std::string sequence_;  // Esc and what followed it, while undecided
    uint32_t codePoint_ = 0;
    int utf8Missing_ = 0;  // continuation bytes still to come
    int utf8Length_ = 0;
    int64_t lastByteNs_ = 0;
};

}  // namespace pc::hw
