#pragma once

#include "engine/HashFormat.h"
#include "engine/XXHash64.h"
#include "model/Enums.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace ravesk {

// One streaming checksum of the chosen format: xxHash64 (our own code, seed
// 0); XXH3 (64 bits) and XXH128 through the xxHash library, seed 0; MD5,
// SHA-1 and the SHA-512 behind a C4 identifier through OpenSSL's EVP
// interface. Used by one thread at a time.
class ChecksumAccumulator
{
public:
    explicit ChecksumAccumulator(HashAlgorithm algorithm);
    explicit ChecksumAccumulator(HashFormat format);
    ~ChecksumAccumulator();
    ChecksumAccumulator(const ChecksumAccumulator &) = delete;
    ChecksumAccumulator &operator=(const ChecksumAccumulator &) = delete;

    HashFormat format() const { return m_format; }

    void update(const void *data, std::size_t length);

    // Lowercase hexadecimal, most significant digit first: 16 digits for
    // xxHash64 and XXH3, 32 for XXH128 and MD5, 40 for SHA-1; for C4 the
    // identifier ("c4" and 88 base-58 digits). The state is not consumed:
    // feeding may go on afterwards.
    QString hexDigest() const;

    // The C4 identifier of a SHA-512 digest (64 bytes).
    static QString c4Of(const unsigned char *sha512);

private:
    struct Xxh3;

    HashFormat m_format;
    XXHash64 m_xx;
    EVP_MD_CTX *m_ctx = nullptr;  // MD5, SHA-1 or SHA-512; only for those
    std::unique_ptr<Xxh3> m_xxh3; // XXH3 and XXH128
};

} // namespace ravesk
