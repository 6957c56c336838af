// The simulator's random numbers. A small generator of our own (SplitMix64)
// rather than the standard distributions, whose results differ between
// standard libraries: the same plan and seed must give the same run, byte
// for byte, on every machine.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class Rng {
public:
    explicit Rng(uint64_t seed = 0) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return uniform() < p; }
    // Bits until the next event of probability p per bit (at least 1).
    uint64_t gap(double p) {
        if (p <= 0) return UINT64_MAX;
        if (p >= 1) return 1;
        return gapWithLogMiss(std::log1p(-p));
    }
    // The same for a probability fixed in advance, given as ln(1 - p) (below
    // 0), so that a caller drawing often works the logarithm out only once.
    uint64_t gapWithLogMiss(double logMiss) {
        const double u = 1.0 - uniform();  // (0, 1]
        const double g = std::floor(std::log(u) / logMiss);
        return g >= 1e18 ? UINT64_MAX : static_cast<uint64_t>(g) + 1;
    }

private:
    uint64_t state_;
};

}  // namespace sim
