#pragma once

#include <cstddef>
#include <cstdint>

namespace ravesk {

// Streaming XXH64 (the 64-bit xxHash). Bytes may be fed in pieces of any size;
// the digest is the same as for the whole run fed at once. Whole 32-byte
// stripes are consumed straight from the caller's bytes; only the 0 to 31 bytes
// left between two calls are copied into `buffer`.
struct XXHash64
{
    uint64_t seed = 0;
    uint64_t v1 = 0;
    uint64_t v2 = 0;
    uint64_t v3 = 0;
    uint64_t v4 = 0;
    uint64_t total = 0;
    unsigned char buffer[32] = {};
    int bufferCount = 0;

    explicit XXHash64(uint64_t seed = 0);

    void update(const void *data, std::size_t length);

    // The XXH64 value of every byte fed so far; the state is left as it is.
    uint64_t digest() const;

private:
    void consumeStripe(const unsigned char *stripe);
};

} // namespace ravesk
