#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One job of a run as kept in the task history. kind and state are kept as
// the texts they were written with (JobKind and JobState raw values).
struct JobSnapshot
{
    QString kind;
    QString title;
    QList<QString> destinations;
    QString state;
    double progress = 0; // 0 to 1
    QString detail;
    std::optional<QDateTime> started;
    std::optional<QDateTime> finished;
    QList<QString> errors;
    std::optional<double> averageSpeed; // bytes per second
    int done = 0;
    int total = 0;
    // How long the work itself took, in seconds, as measured (a backup: its
    // copy engine's run), finer than the whole seconds of started and
    // finished; what the speed was measured over.
    std::optional<double> seconds;
    // A backup's attempt under way when the row was written (a relaunch,
    // `seconds` then the earlier attempts' time): a copy killed without a
    // word leaves it, and the next launch counts that attempt's time from it.
    std::optional<QDateTime> attemptStarted;

    // Strict: every key is required except started, finished, averageSpeed,
    // seconds and attemptStarted, which may be missing or null.
    static std::optional<JobSnapshot> fromJson(const QJsonValue &value);
    static std::optional<JobSnapshot> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const JobSnapshot &) const = default;
};

} // namespace ravesk
