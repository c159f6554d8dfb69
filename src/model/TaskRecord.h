#pragma once

#include "model/JobSnapshot.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One run as kept in a production's task history.
struct TaskRecord
{
    QUuid id;     // the run's identifier
    QUuid cardID; // CardOffload::id
    QString title;
    QString sourceName;
    QString sourcePath;
    bool isVolumeRoot = false;
    QList<QString> destinations;
    int requiredCopies = 1;
    QDateTime created = clock().now();
    bool safeToFormat = false;
    QList<JobSnapshot> jobs;

    // Strict: every key is required; one bad job fails the record.
    static std::optional<TaskRecord> fromJson(const QJsonValue &value);
    static std::optional<TaskRecord> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const TaskRecord &) const = default;
};

} // namespace ravesk
