#pragma once

#include "media/RawClipReader.h"

#include <QString>

#include <memory>
#include <optional>

namespace ravesk {

using R3DClipInfo = RawClipInfo;

// RED (".r3d") and Nikon N-RAW (".nev") clips would be read through the RED
// R3D SDK, which this application is built without: the reader is never
// available and never opens a clip. It keeps the shape of the Blackmagic RAW
// reader so that every caller treats both alike.
class R3DReader final : public RawClipReader
{
public:
    static bool isCompiledIn() { return false; }
    static bool isAvailable() { return false; }
    static std::optional<QString> libraryLocation() { return std::nullopt; }

    // Always nothing: `error` receives domain "R3D", code 0 and the text
    // naming the missing SDK.
    static std::unique_ptr<R3DReader> open(const QString &path, RawError *error = nullptr);

    const RawClipInfo &info() const override { return m_info; }
    bool usesGPU() const override { return false; }
    QImage copyFrame(uint64_t, int, double, double, double, double, RawError * = nullptr) override { return {}; }

private:
    R3DReader() = default;
    RawClipInfo m_info;
};

} // namespace ravesk
