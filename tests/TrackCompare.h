// Whether two tracks hold the same bits apart from where they start and how
// many sync groups their gaps have: what a track image written to a diskette
// and saved again may differ in, and nothing more.
//
// Each track is read the way a Disk II sequencer reads it, once round to
// come into step and then once more: every byte it frames, with the zero
// cells that follow it before the next byte begins. That list gives the
// track back cell for cell. A run of at least kRunGroups sync groups (FF
// with one or two zero cells after it) stands for a gap and counts as one
// token whatever its length; every other byte counts with its zeros. The
// two circular lists of tokens must be the same, one rotated.
//
// It is written from the description of the Disk II read logic alone and
// uses nothing of formats/, so a fault in our fitting cannot hide in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace compare {

// Fewer groups than this are left as they are by the fitting (the few
// between an address field and its data field) and are compared exactly.
constexpr int kRunGroups = 8;

struct Cells {
    std::vector<uint8_t> packed;  // most significant bit first
    uint32_t count = 0;
    bool at(uint32_t i) const { return (packed[i / 8] >> (7 - i % 8)) & 1; }
};

struct Token {
    uint8_t value;  // the byte; 0 for a gap
    uint8_t zeros;  // zero cells after it; 0 for a gap
    bool gap;
    bool operator==(const Token&) const = default;
};

// The bytes of the second revolution as the sequencer frames them, each
// with the zero cells after it.
inline std::vector<Token> framed(const Cells& c) {
    std::vector<Token> out;
    if (c.count == 0) return out;
    uint8_t shift = 0;
    uint64_t start = 0;    // first cell of the byte being framed
    uint64_t lastEnd = 0;  // the cell after the last byte completed
    for (uint64_t n = 0; n < uint64_t{3} * c.count; ++n) {
        const bool one = c.at(static_cast<uint32_t>(n % c.count));
        if (shift == 0) {
            if (!one) continue;  // zeros before a byte vanish
            if (!out.empty())
                out.back().zeros = static_cast<uint8_t>(std::min<uint64_t>(255, n - lastEnd));
            if (n >= 2 * uint64_t{c.count}) break;
            start = n;
        }
        shift = static_cast<uint8_t>((shift << 1) | one);
        if (shift & 0x80) {
            if (start >= c.count) out.push_back({shift, 0, false});
            shift = 0;
            lastEnd = n + 1;
        }
    }
    return out;
}

inline bool syncGroup(const Token& t) {
    return !t.gap && t.value == 0xFF && (t.zeros == 1 || t.zeros == 2);
}

// The tokens of one revolution, runs of kRunGroups groups or more as one
// gap token each, a run across the point where reading began counted once.
inline std::vector<Token> tokens(const Cells& c) {
    std::vector<Token> bytes = framed(c);
    if (bytes.empty()) return bytes;
    // Begin after a byte that is no group, so no run is cut in two.
    const auto other =
        std::find_if(bytes.begin(), bytes.end(), [](const Token& t) { return !syncGroup(t); });
    if (other == bytes.end()) return {{0, 0, true}};
    std::rotate(bytes.begin(), other + 1, bytes.end());
    std::vector<Token> out;
    for (size_t i = 0; i < bytes.size();) {
        size_t j = i;
        while (j < bytes.size() && syncGroup(bytes[j])) ++j;
        if (j - i >= static_cast<size_t>(kRunGroups)) {
            out.push_back({0, 0, true});
            i = j;
        } else {
            out.push_back(bytes[i]);
            ++i;
        }
    }
    return out;
}

// "" when the two tracks are the same up to rotation and the length of
// their gaps, else what differs.
inline std::string difference(const Cells& original, const Cells& copy) {
    const std::vector<Token> a = tokens(original), b = tokens(copy);
    if (a.size() != b.size())
        return std::to_string(a.size()) + " tokens against " + std::to_string(b.size());
    if (a.empty()) return "";
    std::vector<Token> twice = b;
    twice.insert(twice.end(), b.begin(), b.end());
    if (std::search(twice.begin(), twice.end(), a.begin(), a.end()) == twice.end()) {
        const auto gaps = [](const std::vector<Token>& t) {
            return std::count_if(t.begin(), t.end(), [](const Token& x) { return x.gap; });
        };
        return "no rotation matches (" + std::to_string(gaps(a)) + " and " +
               std::to_string(gaps(b)) + " gaps)";
    }
    return "";
}

// The number of sync groups in the gaps of a track, runs of kRunGroups or
// more only.
inline int gapGroups(const Cells& c) {
    std::vector<Token> bytes = framed(c);
    int total = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t j = i;
        while (j < bytes.size() && syncGroup(bytes[j])) ++j;
        if (j - i >= static_cast<size_t>(kRunGroups)) total += static_cast<int>(j - i);
        i = j == i ? i + 1 : j;
    }
    return total;
}

}  // namespace compare
