#pragma once

#include "media/ClipMetadata.h"

#include <QString>

#include <optional>

namespace ravesk {

// What reading one clip file gives: its metadata when a reader could read it,
// and the name of its thumbnail file when one was asked for and written.
struct ClipReading
{
    std::optional<ClipMetadata> metadata;
    std::optional<QString> thumbnail;
};

} // namespace ravesk
