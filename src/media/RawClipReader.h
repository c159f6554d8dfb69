#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ravesk {

// What a RAW decoder reports of one clip, read once when it is opened.
struct RawClipInfo
{
    int width = 0;
    int height = 0;
    double frameRate = 0;     // the SDK's 32-bit float widened
    uint64_t frameCount = 0;
    int audioChannels = 0;    // 0 when the clip has no sound
    std::optional<QString> startTimecode;
    std::optional<QString> cameraType;
    QMap<QString, QString> metadata; // the clip's, with frame 0's merged over it
    QList<uint32_t> isoList;
};

// A failure of a RAW decoder: its domain ("BlackmagicRAW", "R3D"), the SDK's
// result code and the French text to show.
struct RawError
{
    QString domain;
    int64_t code = 0;
    QString message;
    // The decoder stopped answering: no later frame will come either.
    bool stalled = false;
};

// One opened RAW clip, whatever its format. Any thread may call it; frames
// of one reader are decoded one at a time.
class RawClipReader
{
public:
    virtual ~RawClipReader() = default;

    virtual const RawClipInfo &info() const = 0;
    virtual bool usesGPU() const = 0;

    // Decodes one frame into an 8-bit RGBX image. Scale 0 is full size, 2 a
    // quarter, 3 an eighth, any other value half. An index past the end
    // decodes the last frame. Each setting left NaN keeps the value as
    // recorded. Nothing when the frame cannot be read; `error`, when given,
    // then says why when the decoder knows.
    virtual QImage copyFrame(uint64_t index, int scale, double iso, double kelvin, double tint, double exposure,
                             RawError *error = nullptr) = 0;
};

} // namespace ravesk
