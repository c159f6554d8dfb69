#pragma once

#include "engine/XXHash64.h"
#include "model/Enums.h"

#include <QString>

#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace ravesk {

// One streaming checksum of the chosen algorithm: xxHash64 (our own code,
// seed 0), or MD5 and SHA-1 through OpenSSL's EVP interface. Used by one
// thread at a time.
class ChecksumAccumulator
{
public:
    explicit ChecksumAccumulator(HashAlgorithm algorithm);
    ~ChecksumAccumulator();
    ChecksumAccumulator(const ChecksumAccumulator &) = delete;
    ChecksumAccumulator &operator=(const ChecksumAccumulator &) = delete;

    HashAlgorithm algorithm() const { return m_algorithm; }

    void update(const void *data, std::size_t length);

    // Lowercase hexadecimal: 16 digits for xxHash64, 32 for MD5, 40 for
    // SHA-1. The state is not consumed: feeding may go on afterwards.
    QString hexDigest() const;

private:
    HashAlgorithm m_algorithm;
    XXHash64 m_xx;
    EVP_MD_CTX *m_ctx = nullptr; // MD5 or SHA-1; only the selected one exists
};

} // namespace ravesk
