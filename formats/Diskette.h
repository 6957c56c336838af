// A diskette: its tracks as circular bit streams, the way the
// head meets them, and the map from head position to track.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace formats {

// One revolution of a track as bit cells, 1 = a flux transition. Bit i is
// bit (7 - i % 8) of byte i / 8, most significant first, as in WOZ files.
// The stream is circular: after the last bit the first follows.
class TrackBits {
public:
    TrackBits() = default;
    explicit TrackBits(uint32_t bitCount) : bytes_((bitCount + 7) / 8, 0), size_(bitCount) {}

    uint32_t size() const { return size_; }
    bool get(uint32_t i) const { return (bytes_[i >> 3] >> (7 - (i & 7))) & 1; }
    void set(uint32_t i, bool value) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (i & 7));
        if (value)
            bytes_[i >> 3] |= mask;
        else
            bytes_[i >> 3] &= static_cast<uint8_t>(~mask);
    }
    void flip(uint32_t i) { bytes_[i >> 3] ^= static_cast<uint8_t>(0x80 >> (i & 7)); }

    // Appends bits at the end: `count` (up to 32) bits of `value`, most
    // significant first. Whole runs of bits go into a byte at once.
    void append(uint32_t value, int count) {
        while (count > 0) {
            const int used = static_cast<int>(size_ & 7);
            if (used == 0) bytes_.push_back(0);
            const int take = std::min(8 - used, count);
            const auto part = static_cast<uint8_t>((value >> (count - take)) & ((1u << take) - 1));
            const auto keep = static_cast<uint8_t>(0xFF00 >> used);  // the bits already there
            bytes_.back() =
                static_cast<uint8_t>((bytes_.back() & keep) | (part << (8 - used - take)));
            size_ += static_cast<uint32_t>(take);
            count -= take;
        }
    }

    // Overwrites the 8 bits from `at` on with `value`, most significant
    // first, going round past the end of the stream. No effect when empty.
    void put(uint32_t at, uint8_t value) {
        if (size_ != 0) putWithin(at % size_, value);
    }
    // The same for `at` below size(), without the division: for a writer
    // that goes round the stream byte by byte.
    void putWithin(uint32_t at, uint8_t value) {
        if (size_ - at < 8) {
            for (int i = 0; i < 8; ++i, at = at + 1 == size_ ? 0 : at + 1)
                set(at, (value >> (7 - i)) & 1);
            return;
        }
        const uint32_t shift = at & 7;
        const size_t first = at >> 3;
        if (shift == 0) {
            bytes_[first] = value;
            return;
        }
        // Two neighbouring bytes share the value; neither goes past the end,
        // since the 8 bits lie inside the stream.
        bytes_[first] =
            static_cast<uint8_t>((bytes_[first] & (0xFF00 >> shift)) | (value >> shift));
        bytes_[first + 1] =
            static_cast<uint8_t>((bytes_[first + 1] & (0xFF >> shift)) | (value << (8 - shift)));
    }

    // The same revolution spread over `bitCount` cells: cell i takes the cell
    // of this stream that lies at the same angle (rounded down). A stream of
    // the same length is copied as it is.
    TrackBits resampled(uint32_t bitCount) const {
        if (bitCount == size_) return *this;
        TrackBits out(bitCount);
        if (size_ == 0) return out;
        // The source cell floor(i * size_ / bitCount), stepped without a
        // product or a division per cell.
        uint32_t from = 0;
        uint64_t rest = 0;
        for (uint32_t i = 0; i < bitCount; ++i) {
            if (get(from)) out.bytes_[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
            rest += size_;
            while (rest >= bitCount) {
                rest -= bitCount;
                ++from;
            }
        }
        return out;
    }

    // The same revolution read from cell `first` on: cell i of the result is
    // cell (first + i) % size() of this stream.
    TrackBits rotated(uint32_t first) const {
        if (size_ == 0) return *this;
        TrackBits out;
        out.bytes_.reserve(bytes_.size());
        first %= size_;
        for (uint32_t i = first; i < size_; ++i) out.append(get(i), 1);
        for (uint32_t i = 0; i < first; ++i) out.append(get(i), 1);
        return out;
    }

    // The packed bits, size() of them, padded with zeros to a whole byte.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    static TrackBits fromBytes(std::vector<uint8_t> bytes, uint32_t bitCount) {
        TrackBits t;
        bytes.resize((bitCount + 7) / 8, 0);
        // Whatever lies past the last bit in its byte is not part of the track.
        if (bitCount & 7) bytes.back() &= static_cast<uint8_t>(0xFF00 >> (bitCount & 7));
        t.bytes_ = std::move(bytes);
        t.size_ = bitCount;
        return t;
    }

    bool operator==(const TrackBits&) const = default;

private:
    std::vector<uint8_t> bytes_;
    uint32_t size_ = 0;
};

// A stretch of a track that reads right only some of the time (a worn or
// weakly magnetised spot): on each pass of the head it reads clean with
// probability `goodChance`, otherwise some of its bits come out wrong.
struct WeakZone {
    uint32_t begin;  // first bit
    uint32_t end;    // one past the last bit; may be below begin when the zone wraps
    double goodChance;
};

// A marginal spot that the head reads one way or another, each way giving a
// field with a correct checksum. `bits` is the whole track as it reads the
// other way, the same length as the track's own stream and different from
// it only in [begin, end) (wrapping when end < begin); each time the head
// passes the spot it reads that way with probability `chance`.
struct AlternativeReading {
    TrackBits bits;
    uint32_t begin;
    uint32_t end;
    double chance;
};

// A stretch of a track whose surface sheds as it is read: it reads right
// `readsLeft` more times, then wrong ever after. Reading it uses it up, so
// the count belongs to the diskette and goes down as the run goes on.
struct WornZone {
    uint32_t begin;  // first bit
    uint32_t end;    // one past the last bit; may be below begin when the zone wraps
    int readsLeft;
};

// A track an image file kept as flux (WOZ 2.1): the file's bytes, the cell
// they were timed against, and the bit cells the loop made of them. A saver
// keeps the flux while the track still holds those cells.
struct FluxRecording {
    std::vector<uint8_t> ticks;
    uint8_t cellTicks = 0;
    TrackBits bits;
};

// One recorded track and what makes it harder to read than a clean one.
struct Track {
    TrackBits bits;
    // Where the recording lies, in quarter tracks (whole track t at 4t). A
    // head away from it hears more noise the farther it is.
    double centre = 0;
    // A track recorded with timing that only one of the bridge's sequencer
    // tables follows cleanly; -1 for a track every table reads.
    int8_t onlyTable = -1;
    std::vector<WeakZone> weak;
    // For a recording made in one go round the whole revolution (a track
    // the bridge wrote from a stream): the cell where the write ended, which
    // is where its last bytes met its first ones. A saver starts the track
    // there, since no field spans that point.
    std::optional<uint32_t> writeEnd;
    // Both start empty, also where a track is built from its first members.
    std::vector<AlternativeReading> alternatives{};
    std::vector<WornZone> worn{};
    // The flux the track was loaded from, if it was; shared by its copies.
    std::shared_ptr<const FluxRecording> flux{};
    // Whether an image file put it there (a write puts a new track in its
    // place): what the file said of the diskette holds while every track is.
    bool fromImage = false;
};

// What a WOZ file said of the diskette besides its tracks, for a save to say
// again while it still holds.
struct DisketteFacts {
    bool synchronized = false;     // the tracks were captured in step with each other
    bool cleaned = false;          // the capture's fake bits were taken out
    uint8_t bootSectorFormat = 0;  // 0 unknown, 1 16-sector, 2 13-sector, 3 both
    uint16_t compatibleHardware = 0;
    uint16_t requiredRam = 0;  // in KB, 0 unknown
    std::string creator;       // the program that made the file
    // The META chunk as it was, key and value pairs the file's makers wrote.
    std::vector<uint8_t> meta;
};

class Diskette {
public:
    static constexpr int kTracks = 35;
    static constexpr int kQuarterTracks = 160;
    static constexpr uint8_t kNoTrack = 0xFF;
    // The longest recording a loader takes: a 5.25-inch track holds about
    // 50,000 to 56,000 bit cells a revolution; twice that leaves room for
    // any image made from a real diskette and keeps the simulator's work per
    // revolution bounded.
    static constexpr uint32_t kMaxTrackBits = 112'000;

    Diskette() { quarterMap.fill(kNoTrack); }

    // The recording the head hears at a quarter-track position, or null
    // where nothing is recorded (the head then hears only noise).
    const Track* at(int quarter) const {
        if (quarter < 0 || quarter >= kQuarterTracks || quarterMap[quarter] == kNoTrack)
            return nullptr;
        return &tracks[quarterMap[quarter]];
    }
    Track* at(int quarter) {
        return const_cast<Track*>(static_cast<const Diskette*>(this)->at(quarter));
    }

    // Records `track` as whole track `number`: centred on quarter 4 * number
    // and heard from the quarter before it to the quarter after it, as a
    // standard drive writes it. Returns its index in `tracks`.
    size_t placeTrack(int number, Track track) { return placeAt(4 * number, std::move(track)); }

    // Records `track` centred on a quarter-track position, heard from the
    // quarter before it to the quarter after it: what a head writes there.
    // A recording no quarter hears any more is dropped and its place reused,
    // so that writing the same track again and again does not pile them up.
    size_t placeAt(int quarter, Track track) {
        track.centre = quarter;
        for (int q = quarter - 1; q <= quarter + 1; ++q)
            if (q >= 0 && q < kQuarterTracks) quarterMap[q] = kNoTrack;
        size_t index = 0;
        while (index < tracks.size() &&
               std::find(quarterMap.begin(), quarterMap.end(), index) != quarterMap.end())
            ++index;
        if (index == tracks.size())
            tracks.push_back(std::move(track));
        else
            tracks[index] = std::move(track);
        for (int q = quarter - 1; q <= quarter + 1; ++q)
            if (q >= 0 && q < kQuarterTracks) quarterMap[q] = static_cast<uint8_t>(index);
        return index;
    }

    std::vector<Track> tracks;
    // Quarter-track position to index in `tracks`, or kNoTrack.
    std::array<uint8_t, kQuarterTracks> quarterMap;
    bool writeProtected = false;
    // Set by a loader whose file says such things.
    std::optional<DisketteFacts> facts;

    // Whether every recording heard is the one an image file put there.
    bool asLoaded() const {
        for (uint8_t index : quarterMap)
            if (index < tracks.size() && !tracks[index].fromImage) return false;
        return true;
    }
};

}  // namespace formats
