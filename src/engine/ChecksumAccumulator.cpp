#include "engine/ChecksumAccumulator.h"

#include <openssl/evp.h>

#include <new>

namespace ravesk {

namespace {

const EVP_MD *digestFor(HashAlgorithm algorithm)
{
    // Fetched once: an explicit fetch spares OpenSSL a provider look-up at
    // every initialisation (one per file).
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    switch (algorithm) {
    case HashAlgorithm::md5: return md5 ? md5 : EVP_md5();
    case HashAlgorithm::sha1: return sha1 ? sha1 : EVP_sha1();
    case HashAlgorithm::xxh64: break;
    }
    return nullptr;
}

QString hexOf(const unsigned char *bytes, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    QString out(int(length) * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (unsigned i = 0; i < length; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace

ChecksumAccumulator::ChecksumAccumulator(HashAlgorithm algorithm)
    : m_algorithm(algorithm)
{
    if (const EVP_MD *md = digestFor(algorithm)) {
        m_ctx = EVP_MD_CTX_new();
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, md, nullptr) != 1) {
            EVP_MD_CTX_free(m_ctx);
            throw std::bad_alloc();
        }
    }
}

ChecksumAccumulator::~ChecksumAccumulator()
{
    EVP_MD_CTX_free(m_ctx);
}

void ChecksumAccumulator::update(const void *data, std::size_t length)
{
    if (length == 0)
        return;
    if (m_ctx)
        EVP_DigestUpdate(m_ctx, data, length);
    else
        m_xx.update(data, length);
}

QString ChecksumAccumulator::hexDigest() const
{
    if (!m_ctx) {
        const uint64_t v = m_xx.digest();
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = (unsigned char)(v >> (56 - 8 * i));
        return hexOf(bytes, 8);
    }
    // Finalise a copy, so that the running state stays usable.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    const bool ok = copy && EVP_MD_CTX_copy_ex(copy, m_ctx) == 1
        && EVP_DigestFinal_ex(copy, md, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok)
        throw std::bad_alloc();
    return hexOf(md, length);
}

} // namespace ravesk
