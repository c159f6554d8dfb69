/*
 * Refuses every RED clip without looking at its path, leaving the reason with the caller.
 */
#include "media/r3d/R3DReader.h"

namespace ravesk {

std::unique_ptr<R3DReader> R3DReader::open(const QString &, RawError *error)
{
    // Callers may pass null, the default.
    if (error)
        *error = {QStringLiteral("R3D"), 0,
                  QStringLiteral("Ravesk a été compilé sans le R3D SDK : les clips RED restent sans image ni "
                                 "métadonnées.")};
    return nullptr;
}

} // namespace ravesk
