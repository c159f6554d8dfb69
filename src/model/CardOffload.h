#pragma once

#include "model/Clip.h"
#include "model/Enums.h"
#include "model/OffloadedFile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One offload of one card or folder.
struct CardOffload
{
    QUuid id = QUuid::createUuid();
    QString camera = QStringLiteral("A");
    QString roll;
    QString volumeName;
    QString cameraKind; // camera family recognised on the source, or empty
    QString sourcePath;
    QList<QString> destinationPaths; // OffloadedFile::verifiedDestinations indexes it
    std::optional<QDateTime> started;
    std::optional<QDateTime> finished;
    CardStatus status = CardStatus::incomplete;
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    qint64 totalBytes = 0;
    int fileCount = 0;
    QList<OffloadedFile> files;
    QList<Clip> clips;
    QList<QString> errors;
    QList<QString> warnings;
    QList<QString> mhlFiles;

    bool operator==(const CardOffload &) const = default;

    // Seconds from started to finished when both are known (negative when the
    // end lies before the start).
    std::optional<double> duration() const;

    // Where the copy of the card file `relativePath` lies on destination
    // `destinationIndex`, relative to that destination: its conflict name
    // when it was stored beside another file, else `relativePath` itself.
    QString copyPath(const QString &relativePath, int destinationIndex) const;
    // The same for every file at once: card path -> where its copy lies on
    // destination `destinationIndex`, for the files not at their own path.
    QHash<QString, QString> displacedCopies(int destinationIndex) const;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<CardOffload> fromJson(const QJsonValue &value);
    static std::optional<CardOffload> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;
};

} // namespace ravesk
