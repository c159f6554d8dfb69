#include "media/ClipMetadata.h"

#include "model/Clip.h"

#include <cmath>

namespace ravesk {

namespace {

// A rate or a length that is not a finite positive number (a stream's 0/0
// frame rate gives NaN) is unknown: the library cannot store NaN.
std::optional<double> finitePositive(const std::optional<double> &value)
{
    if (value && std::isfinite(*value) && *value > 0)
        return value;
    return std::nullopt;
}

std::optional<double> finiteNonNegative(const std::optional<double> &value)
{
    if (value && std::isfinite(*value) && *value >= 0)
        return value;
    return std::nullopt;
}

// A value outside what a clip may hold (the library refuses it when read) is
// unknown.
template<typename N>
std::optional<N> within(const std::optional<N> &value, N low, N high)
{
    if (value && *value >= low && *value <= high)
        return value;
    return std::nullopt;
}

void fillFromVendor(QString &field, const QMap<QString, QString> &extra, const QString &key)
{
    if (!field.isEmpty())
        return;
    const QString value = extra.value(key);
    if (!value.isEmpty())
        field = value;
}

} // namespace

void ClipMetadata::apply(Clip &clip) const
{
    clip.metadataRead = true;

    clip.duration = within(finiteNonNegative(duration), 0.0, Clip::maxDuration);
    clip.codec = codec;
    clip.width = within(width, 0, Clip::maxPictureSide);
    clip.height = within(height, 0, Clip::maxPictureSide);
    clip.fps = within(finitePositive(fps), Clip::minFps, Clip::maxFps);
    clip.timecode = timecode;
    clip.audioChannels = within(audioChannels, 0, Clip::maxAudioChannels);

    if (created)
        clip.recorded = created;

    if (extra.isEmpty())
        return;

    clip.cameraMetadata = extra;
    fillFromVendor(clip.scene, extra, QStringLiteral("scene"));
    fillFromVendor(clip.shot, extra, QStringLiteral("shot"));
    fillFromVendor(clip.take, extra, QStringLiteral("take"));

    if (clip.flag == ClipFlag::none) {
        const auto goodTake = extra.constFind(QStringLiteral("good_take"));
        if (goodTake != extra.constEnd()) {
            const QString value = goodTake->toLower();
            if (value == QLatin1String("true") || value == QLatin1String("1"))
                clip.flag = ClipFlag::circled;
        }
    }
}

} // namespace ravesk
