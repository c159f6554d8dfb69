/*
 * Maps each checksum format to its manifest element and its screen name through one table, which
 * the lookups in both directions and the full list share.
 */
#include "engine/HashFormat.h"

#include <array>

namespace ravesk {

namespace {

struct Named
{
    HashFormat format;
    const char *element;
    const char *shown;
};

// Rows must stand in the order of the enum, since named() uses the format's value as index: md5
// has value 1 and finds row 1. A new format needs its row at the matching place.
constexpr std::array<Named, 6> kNames{{
    {HashFormat::c4, "c4", "C4"},
    {HashFormat::md5, "md5", "MD5"},
    {HashFormat::sha1, "sha1", "SHA-1"},
    {HashFormat::xxh128, "xxh128", "XXH128"},
    {HashFormat::xxh3, "xxh3", "XXH3"},
    {HashFormat::xxh64, "xxh64", "xxHash64"},
}};

const Named &named(HashFormat format)
{
    return kNames[std::size_t(format)];
}

} // namespace

QString elementName(HashFormat format)
{
    return QString::fromLatin1(named(format).element);
}

QString displayName(HashFormat format)
{
    return QString::fromLatin1(named(format).shown);
}

std::optional<HashFormat> hashFormatOfElement(QStringView element)
{
    for (const Named &n : kNames)
        if (element == QLatin1String(n.element))
            return n.format;
    return std::nullopt;
}

HashFormat hashFormatOf(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::md5: return HashFormat::md5;
    case HashAlgorithm::sha1: return HashFormat::sha1;
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case HashAlgorithm::xxh64: break;
    }
    return HashFormat::xxh64;
}

QList<HashFormat> allHashFormats()
{
    QList<HashFormat> all;
    for (const Named &n : kNames)
        all.append(n.format);
    return all;
}

} // namespace ravesk
