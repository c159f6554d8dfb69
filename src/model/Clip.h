#pragma once

#include "model/CDL.h"
#include "model/Enums.h"
#include "model/Primaries.h"
#include "model/RawSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One take: a media file, a RED clip folder or an image sequence of a card.
struct Clip
{
    QUuid id = QUuid::createUuid(); // thumbnails are named after it
    QString fileName;
    QString relativePath; // the clip's first file, relative to each destination
    qint64 size = 0;      // bytes, all files
    QString hash;         // checksum of the first file
    int segments = 1;
    std::optional<double> duration; // seconds
    std::optional<QString> codec;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> fps;
    std::optional<QString> timecode;
    std::optional<QDateTime> recorded;
    std::optional<int> audioChannels;
    int rating = 0; // 0 to maxRating
    ClipFlag flag = ClipFlag::none;
    QString comment;
    QString scene;
    QString take;
    std::optional<QString> thumbnail; // file name in the thumbnails folder
    bool metadataRead = false;
    QString shot;
    QString label;
    QMap<QString, QString> customFields;
    std::optional<QUuid> lookID;
    std::optional<CDL> cdl;
    int verifiedCopies = 0;
    bool sourceVerified = false;
    QList<QString> files; // relative paths, in the clip's order
    QMap<QString, QString> cameraMetadata;
    std::optional<RawSettings> raw;
    std::optional<Primaries> primaries;

    // What a clip's numbers may hold; a value outside is refused when read.
    static constexpr int maxRating = 5;
    static constexpr double maxDuration = 1e9; // seconds
    static constexpr int maxPictureSide = 1 << 20;
    static constexpr double minFps = 1e-3;
    static constexpr double maxFps = 1e4;
    static constexpr int maxAudioChannels = 1024;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<Clip> fromJson(const QJsonValue &value);
    static std::optional<Clip> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    // The extension of relativePath is one the media readers can play.
    bool isPlayable() const;
    // Plays through a RAW decoder (Blackmagic RAW, RED) that is available.
    bool isRawPlayable() const;
    // "1920×1080" when both sizes are known and the width is at least 1.
    std::optional<QString> resolution() const;

    bool operator==(const Clip &) const = default;
};

size_t qHash(const Clip &clip, size_t seed = 0);

} // namespace ravesk
