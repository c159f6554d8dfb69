#pragma once

#include "model/Enums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One copied file of an offloaded card.
struct OffloadedFile
{
    QString relativePath; // relative to each of the card's destination folders
    std::optional<QString> sourceRelativePath; // only when renaming changed it
    qint64 size = 0;                           // bytes
    std::optional<QDateTime> modified;
    QString hash; // lower-case hexadecimal, with the card's algorithm
    FileStatus status = FileStatus::failed;
    std::optional<QString> note;
    QList<int> verifiedDestinations; // indices into CardOffload::destinationPaths
    std::optional<bool> sourceVerified;
    // Where a copy lies when it is not at relativePath (a different file
    // already stood there and the copy was stored under a conflict name):
    // destination index, as text, to the path relative to that destination.
    // Records written before it existed have none: every copy at relativePath.
    QMap<QString, QString> storedPaths;

    // The path, relative to destination `index`, where that copy lies.
    QString pathOn(int index) const;
    // Records where the copy on destination `index` lies; a path equal to
    // relativePath (or empty) records nothing.
    void setPathOn(int index, const QString &path);

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<OffloadedFile> fromJson(const QJsonValue &value);
    static std::optional<OffloadedFile> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const OffloadedFile &) const = default;
};

size_t qHash(const OffloadedFile &file, size_t seed = 0);

} // namespace ravesk
