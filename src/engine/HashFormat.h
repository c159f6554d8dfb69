#pragma once

#include "model/Enums.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace ravesk {

// Every checksum an ASC MHL v2 manifest may record, in the order the format's
// schema lists them. The offload writes the station's `HashAlgorithm`; a
// verification computes whichever of these a history recorded.
enum class HashFormat { c4, md5, sha1, xxh128, xxh3, xxh64 };

// The element name in a manifest ("xxh64", "c4", …).
QString elementName(HashFormat format);
// The name the screens show ("xxHash64", "XXH3", "C4", …).
QString displayName(HashFormat format);
// The format an element names; none for any other name (compared exactly).
std::optional<HashFormat> hashFormatOfElement(QStringView element);
// The format that writes what the station's algorithm computes.
HashFormat hashFormatOf(HashAlgorithm algorithm);
// Every format, in declaration order.
QList<HashFormat> allHashFormats();

} // namespace ravesk
