/*
 * Feeds blocks of data into a checksum of one chosen format and writes the result as text. The
 * constructor prepares one of three engines: an OpenSSL context, an xxHash library state, or the
 * plain XXHash64 member when neither of those is needed. update() and hexDigest() must follow that
 * same choice, since the pointers of the other engines stay null. hexDigest() works on the state
 * without ending it, and sends a SHA-512 result through c4Of() when the format is C4.
 */
#include "engine/ChecksumAccumulator.h"

#include <openssl/evp.h>

#include <xxhash.h>

#include <algorithm>
#include <new>

namespace ravesk {

namespace {

// Returns null for the xxHash formats, which tells the constructor to look for another engine. The
// fetched digests are kept for the life of the process and shared by all accumulators.
const EVP_MD *digestFor(HashFormat format)
{
    // Fetched once: an explicit fetch spares OpenSSL a provider look-up at
    // every initialisation (one per file).
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static EVP_MD *const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    switch (format) {
    // If the fetch failed, OpenSSL's built-in handle serves instead.
    case HashFormat::md5: return md5 ? md5 : EVP_md5();
    case HashFormat::sha1: return sha1 ? sha1 : EVP_sha1();
    case HashFormat::c4: return sha512 ? sha512 : EVP_sha512();
    case HashFormat::xxh64:
    case HashFormat::xxh3:
    case HashFormat::xxh128: break;
    }
    return nullptr;
}

QString hexOf(const unsigned char *bytes, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    // May start uninitialised because the loop writes exactly two characters per byte, the high
    // half first: 0x0a becomes "0a".
    QString out(int(length) * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (unsigned i = 0; i < length; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace

// The xxHash library's state for both widths; one reset says which.
struct ChecksumAccumulator::Xxh3
{
    XXH3_state_t *state = XXH3_createState();
    ~Xxh3() { XXH3_freeState(state); }
};

ChecksumAccumulator::ChecksumAccumulator(HashAlgorithm algorithm)
    : ChecksumAccumulator(hashFormatOf(algorithm))
{
}

ChecksumAccumulator::ChecksumAccumulator(HashFormat format)
    : m_format(format)
{
    if (const EVP_MD *md = digestFor(format)) {
        m_ctx = EVP_MD_CTX_new();
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, md, nullptr) != 1) {
            // The destructor does not run when a constructor throws, so the context is freed here
            // by hand; freeing null does nothing.
            EVP_MD_CTX_free(m_ctx);
            throw std::bad_alloc();
        }
    } else if (format == HashFormat::xxh3 || format == HashFormat::xxh128) {
        m_xxh3 = std::make_unique<Xxh3>();
        if (!m_xxh3->state)
            throw std::bad_alloc();
        // Both widths share one state type, so reset, update and digest must all be called for the
        // same width.
        const XXH_errorcode reset = format == HashFormat::xxh3 ? XXH3_64bits_reset(m_xxh3->state)
                                                               : XXH3_128bits_reset(m_xxh3->state);
        if (reset != XXH_OK)
            throw std::bad_alloc();
    }
}

ChecksumAccumulator::~ChecksumAccumulator()
{
    // Null for the xxHash formats, which the call accepts.
    EVP_MD_CTX_free(m_ctx);
}

void ChecksumAccumulator::update(const void *data, std::size_t length)
{
    // Returns before `data` is used, so it may be null for an empty block.
    if (length == 0)
        return;
    if (m_ctx)
        EVP_DigestUpdate(m_ctx, data, length);
    else if (m_format == HashFormat::xxh3)
        XXH3_64bits_update(m_xxh3->state, data, length);
    else if (m_format == HashFormat::xxh128)
        XXH3_128bits_update(m_xxh3->state, data, length);
    else
        m_xx.update(data, length);
}

QString ChecksumAccumulator::hexDigest() const
{
    switch (m_format) {
    case HashFormat::xxh64: {
        const uint64_t v = m_xx.digest();
        unsigned char bytes[8];
        // Shifts run from 56 down to 0, giving the most significant byte first whatever the
        // machine's byte order.
        for (int i = 0; i < 8; ++i)
            bytes[i] = (unsigned char)(v >> (56 - 8 * i));
        return hexOf(bytes, 8);
    }
    case HashFormat::xxh3: {
        // The library's canonical form is big-endian: the digits as the
        // format and xxhsum write them.
        XXH64_canonical_t canonical;
        XXH64_canonicalFromHash(&canonical, XXH3_64bits_digest(m_xxh3->state));
        return hexOf(canonical.digest, sizeof canonical.digest);
    }
    case HashFormat::xxh128: {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_xxh3->state));
        return hexOf(canonical.digest, sizeof canonical.digest);
    }
    case HashFormat::md5:
    case HashFormat::sha1:
    case HashFormat::c4: break;
    }
    // Finalise a copy, so that the running state stays usable.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // Each step runs only if the one before succeeded, and the copy is freed on both outcomes
    // before the throw below.
    const bool ok = copy && EVP_MD_CTX_copy_ex(copy, m_ctx) == 1
        && EVP_DigestFinal_ex(copy, md, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok)
        throw std::bad_alloc();
    if (m_format == HashFormat::c4)
        return c4Of(md);
    return hexOf(md, length);
}

QString ChecksumAccumulator::c4Of(const unsigned char *sha512)
{
    // Base 58 of the digest read as one big-endian integer: divide by 58
    // until nothing is left, the remainders giving the digits least
    // significant first; padded with "1" (the zero digit) to 88 digits.
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    unsigned char number[64];
    std::copy(sha512, sha512 + 64, number);
    // 58^88 exceeds 2^512, so 64 bytes never need more than 88 digits and the array has room.
    char digits[90];
    int count = 0;
    int start = 0;
    // Leading zero bytes are skipped; a digest of zeros alone yields no digits here and becomes 88
    // times "1" through the padding.
    while (start < 64 && number[start] == 0)
        ++start;
    while (start < 64) {
        unsigned int remainder = 0;
        for (int i = start; i < 64; ++i) {
            // Long division, one byte at a time. For the bytes 1, 0 (256) the first pass leaves 4
            // with remainder 24, digit "R"; the second leaves 0 with remainder 4, digit "5", so
            // the text ends in "5R". The remainder is at most 57, so the quotient is at most 14847
            // / 58 = 255 and fits the byte.
            const unsigned int value = (remainder << 8) | number[i];
            number[i] = static_cast<unsigned char>(value / 58);
            remainder = value % 58;
        }
        digits[count++] = alphabet[remainder];
        // Each division can empty the leading bytes; moving past them shortens the next pass and
        // ends the loop.
        while (start < 64 && number[start] == 0)
            ++start;
    }
    QString id = QStringLiteral("c4");
    id.reserve(90);
    for (int i = count; i < 88; ++i)
        id += QLatin1Char('1');
    // The digits were found least significant first, so they are written backwards.
    for (int i = count - 1; i >= 0; --i)
        id += QLatin1Char(digits[i]);
    return id;
}

} // namespace ravesk
