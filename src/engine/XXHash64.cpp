/*
 * Computes XXH64 over a stream. Four lanes each take 8 bytes of every 32-byte stripe; update()
 * keeps an incomplete stripe in the buffer until later bytes fill it. digest() folds the lanes
 * together, mixes in the buffered tail and scrambles the result, working on local values so that
 * feeding can go on afterwards. All sums and products wrap modulo 2^64, which the algorithm relies
 * on.
 */
#include "engine/XXHash64.h"

#include <cstring>

namespace ravesk {

namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

// `r` must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Little-endian load of a 32- or 64-bit word from any address.
template<typename Word>
inline Word readLE(const unsigned char *p)
{
    Word v;
    // Copying avoids an unaligned access, which a cast pointer could cause.
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(Word) == 8)
        v = __builtin_bswap64(v);
    else
        v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t read64(const unsigned char *p)
{
    return readLE<uint64_t>(p);
}

inline uint64_t round(uint64_t acc, uint64_t input)
{
    acc += input * P2;
    acc = rotl(acc, 31);
    return acc * P1;
}

inline uint64_t mergeRound(uint64_t acc, uint64_t lane)
{
    acc ^= round(0, lane);
    return acc * P1 + P4;
}

} // namespace

XXHash64::XXHash64(uint64_t s)
    : seed(s)
    , v1(s + P1 + P2)
    , v2(s + P2)
    , v3(s)
    , v4(s - P1)
{
}

void XXHash64::consumeStripe(const unsigned char *stripe)
{
    v1 = round(v1, read64(stripe));
    v2 = round(v2, read64(stripe + 8));
    v3 = round(v3, read64(stripe + 16));
    v4 = round(v4, read64(stripe + 24));
}

void XXHash64::update(const void *data, std::size_t length)
{
    if (length == 0)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    const unsigned char *const end = p + length;
    total += length;

    // Fewer than 32 bytes in all are only stored. With 10 buffered, 20 more make 30 and wait; 50
    // more first complete the stripe with 22, and the remaining 28 are buffered.
    if (std::size_t(bufferCount) + length < 32) {
        std::memcpy(buffer + bufferCount, p, length);
        bufferCount += int(length);
        return;
    }

    if (bufferCount > 0) {
        const std::size_t fill = 32 - std::size_t(bufferCount);
        std::memcpy(buffer + bufferCount, p, fill);
        consumeStripe(buffer);
        p += fill;
        bufferCount = 0;
    }

    if (end - p >= 32) {
        // The lanes live in registers for the whole run of stripes.
        uint64_t a = v1, b = v2, c = v3, d = v4;
        // The last address at which a whole stripe still fits, so no read passes `end`.
        const unsigned char *const limit = end - 32;
        do {
            a = round(a, read64(p));
            b = round(b, read64(p + 8));
            c = round(c, read64(p + 16));
            d = round(d, read64(p + 24));
            p += 32;
        } while (p <= limit);
        v1 = a;
        v2 = b;
        v3 = c;
        v4 = d;
    }

    // At most 31 bytes remain here, and the buffer is empty by now, so they go to its start.
    if (p < end) {
        bufferCount = int(end - p);
        std::memcpy(buffer, p, std::size_t(bufferCount));
    }
}

uint64_t XXHash64::digest() const
{
    uint64_t h;
    // Below 32 bytes no stripe has been consumed and the lanes hold only their starting values, so
    // the seed is used instead.
    if (total >= 32) {
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        h = seed + P5;
    }
    h += total;

    const unsigned char *p = buffer;
    const unsigned char *const end = buffer + bufferCount;
    // The tail goes in the largest pieces first: 15 bytes are taken as one of 8, one of 4 and
    // three single ones.
    while (end - p >= 8) {
        h ^= round(0, read64(p));
        h = rotl(h, 27) * P1 + P4;
        p += 8;
    }
    if (end - p >= 4) {
        h ^= uint64_t(readLE<uint32_t>(p)) * P1;
        h = rotl(h, 23) * P2 + P3;
        p += 4;
    }
    while (p < end) {
        h ^= uint64_t(*p) * P5;
        h = rotl(h, 11) * P1;
        ++p;
    }

    // The final shifts and products let every input bit affect the whole result.
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

} // namespace ravesk
