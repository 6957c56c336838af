/*
 * Computes SHA-256 over data that may come in pieces of any size. update() passes whole 64-byte
 * blocks to blocks() and holds back the rest in pending_ until more data or the padding completes
 * it. blocks() advances state_ through the processor's SHA instructions or the portable rounds, a
 * choice the constructor makes once for each object. finish() adds the padding by way of update()
 * and writes out the state, so it has to be the last step of a message. sha256() does all of this
 * for data already in memory.
 */
#include "record/Sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace record {

namespace {

// The round constants: the first 32 bits of the fractional parts of the cube
// roots of the first 64 primes.
// clang-format off
alignas(16) constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<uint32_t, 8> kInitial = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// clang-format on

constexpr uint32_t rotr(uint32_t x, int n) {
    // n must be from 1 to 31, since a shift by 32 is undefined for a 32-bit value. The callers
    // pass constants within that range.
    return (x >> n) | (x << (32 - n));
}

// The bytes 12 34 56 78 (hex) give 0x12345678 on any host. Each byte is widened to unsigned first,
// because a shift by 24 could otherwise run into the sign bit of an int.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void portableBlocks(std::array<uint32_t, 8>& h, const uint8_t* data, size_t count) {
    for (; count > 0; --count, data += 64) {
        // The message schedule, kept as a ring of the last 16 words.
        std::array<uint32_t, 16> w;
        for (int t = 0; t < 16; ++t) w[t] = bigEndian32(data + 4 * t);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int t = 0; t < 64; ++t) {
            // The first 16 rounds use the message words as loaded; from then on each round makes
            // its word just before using it.
            if (t >= 16) {
                const uint32_t w15 = w[(t - 15) & 15];
                const uint32_t w2 = w[(t - 2) & 15];
                const uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
                const uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
                // The slot still holds the word from 16 rounds ago, which is a term of the sum,
                // hence the +=. In round 16, w[0] gains s0 of w[1], w[9] and s1 of w[14].
                w[t & 15] += s0 + w[(t - 7) & 15] + s1;
            }
            // k is the eighth working variable, called h in the standard, a name the state array
            // has here. Both sums must be complete before the variables move along.
            const uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound[t] + w[t & 15];
            const uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The moves run from the last variable to the first, so that each value is copied
            // before it is overwritten. e takes the old d, so it has to be set before d is.
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the state it started from, modulo 2^32 through unsigned
        // wrap-around.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    }
}

#if defined(__x86_64__)

// The processor's SHA extensions do four rounds in two instructions and the
// schedule in two more: some ten times the speed of the portable rounds,
// which keeps the fingerprint of a large capture image cheap.
bool hasShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Saved now, because the second query overwrites c. The function that uses the SHA
    // instructions also needs SSSE3 and SSE4.1 for its shuffles and blends, so all three must be
    // present.
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return sse41 && ssse3 && (b & bit_SHA) != 0;
}

// The attribute enables these instructions for this function alone, and the rest of the file stays
// usable on any x86-64 processor. It may be called only after hasShaExtensions() has returned
// true.
__attribute__((target("sha,sse4.1,ssse3"))) void shaExtensionBlocks(std::array<uint32_t, 8>& h,
                                                                    const uint8_t* data,
                                                                    size_t count) {
    // The instructions keep the state as two halves, ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
    // The names list the words from the highest lane to the lowest. 0xB1 swaps the words within
    // each half and 0x1B reverses all four, which brings AB and EF, and CD and GH, to where one
    // align and one blend can join them.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    // Message words are big-endian.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    for (; count > 0; --count, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // Four words of the schedule a group, as a ring of the last four
        // groups; unrolled, the ring lives in registers.
        __m128i m[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            // The slot of the oldest group, which is replaced by the new one from group 4 on.
            __m128i& words = m[group & 3];
            if (group < 4) {
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), swap);
            } else {
                // W[t-16] + s0(W[t-15]), then + W[t-7], then + s1(W[t-2]).
                const __m128i& previous = m[(group + 3) & 3];
                __m128i next = _mm_sha256msg1_epu32(words, m[(group + 1) & 3]);
                // The align picks W[t-7] for four words at once. For group 4, which makes words 16
                // to 19, it joins the end of words 8 to 11 with the start of 12 to 15 and gives
                // words 9 to 12.
                next = _mm_add_epi32(next, _mm_alignr_epi8(previous, m[(group + 2) & 3], 4));
                words = _mm_sha256msg2_epu32(next, previous);
            }
            // An aligned load, which relies on kRound's alignas(16) and on the index moving by
            // four words, 16 bytes, a group. The message above is loaded unaligned, as data may
            // start anywhere.
            __m128i wk = _mm_add_epi32(
                words, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
            // Two rounds, using the low two words of wk. After two rounds the old ABEF is the new
            // CDGH, so the result goes into cdgh and the variables trade roles. The second call,
            // with the upper two words shuffled down, trades them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // The rearrangement from the start undone, so that the state is again in the order a to h that
    // the portable rounds and finish() use.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), hgfe);
}

#endif

}  // namespace

Sha256::Sha256(ShaEngine engine) : state_(kInitial) {
#if defined(__x86_64__)
    // The processor is asked only when the fastest engine is wanted; any other choice keeps the
    // portable rounds.
    extensions_ = engine == ShaEngine::Fastest && hasShaExtensions();
#else
    (void)engine;
#endif
}

// count is in blocks of 64 bytes, not in bytes. Both ways leave the same state.
void Sha256::blocks(const uint8_t* data, size_t count) {
#if defined(__x86_64__)
    if (extensions_) {
        shaExtensionBlocks(state_, data, count);
        return;
    }
#endif
    portableBlocks(state_, data, count);
}

void Sha256::update(std::span<const uint8_t> data) {
    totalBytes_ += data.size();
    size_t at = 0;
    // Held-back bytes come first in the message, so they are completed to a block before anything
    // else. With 10 pending and 200 new bytes, 54 fill the block, 128 of the remaining 146 go
    // through as two blocks, and 18 are held back.
    if (pendingBytes_ > 0) {
        const size_t take = std::min(data.size(), pending_.size() - pendingBytes_);
        std::memcpy(pending_.data() + pendingBytes_, data.data(), take);
        pendingBytes_ += take;
        at = take;
        // The new data was used up without filling the block, so there is nothing to hash yet.
        if (pendingBytes_ < pending_.size()) return;
        blocks(pending_.data(), 1);
        pendingBytes_ = 0;
    }
    const size_t whole = (data.size() - at) / 64;
    if (whole > 0) blocks(data.data() + at, whole);
    at += whole * 64;
    // pending_ is empty at this point, so the rest goes to its start. It is less than a block,
    // which keeps pendingBytes_ below 64 between calls.
    std::memcpy(pending_.data(), data.data() + at, data.size() - at);
    pendingBytes_ = data.size() - at;
}

Sha256Digest Sha256::finish() {
    // The padding: a 1 bit, zeros up to 8 bytes short of a block, the
    // message's length in bits, big-endian.
    const uint64_t bits = totalBytes_ * 8;
    std::array<uint8_t, 72> tail{};
    tail[0] = 0x80;
    // The length must end exactly on a block boundary. With 3 bytes pending there are 52 zeros,
    // and 3 + 1 + 52 + 8 is 64. With 56 pending the length no longer fits, so there are 63 zeros
    // and the padding runs through a second block: 72 bytes, the most that tail has to hold.
    const size_t zeros = (pendingBytes_ < 56 ? 56 : 120) - pendingBytes_ - 1;
    for (int i = 0; i < 8; ++i) tail[1 + zeros + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // update() would count the padding as message bytes, so the total is put back afterwards.
    const uint64_t total = totalBytes_;
    update(std::span(tail).first(1 + zeros + 8));
    totalBytes_ = total;

    Sha256Digest out;
    // Each state word is written with its highest byte first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return out;
}

std::string hexDigest(const Sha256Digest& digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        // The high half comes first and a leading zero is kept: 0x0a gives "0a", so each byte
        // takes two characters.
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

Sha256Digest sha256(std::span<const uint8_t> data, ShaEngine engine) {
    Sha256 hash(engine);
    hash.update(data);
    return hash.finish();
}

}  // namespace record
