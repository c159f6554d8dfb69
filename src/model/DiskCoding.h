#pragma once

#include "platform/DiskIdentity.h"

#include <QLatin1StringView>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// How a disk record is kept in the library file: an object of its fields,
// or, as earlier versions kept it, a list of disk names
// (DiskIdentity::fromNames). Lenient: what does not read is a record that
// knows nothing.
namespace DiskCoding {

DiskIdentity decode(const json::Value &value);
void write(json::Writer &writer, const DiskIdentity &disk);

} // namespace DiskCoding
} // namespace ravesk
