#pragma once

#include "model/Enums.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// What one report contains and how it is written.
struct ReportOptions
{
    ReportFormat format = ReportFormat::pdf;
    ReportScope scope = ReportScope::day;
    QString title; // empty: the writer's own title
    QString notes;
    bool thumbnails = true;
    bool checksums = true;
    bool fileList = false;
    bool userFields = true;
    bool looks = true;
    bool onlyCircled = false;
    bool landscape = true; // false: portrait
    bool openAfter = false;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<ReportOptions> fromJson(const QJsonValue &value);
    static std::optional<ReportOptions> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const ReportOptions &) const = default;

    // These options with the title, notes, sections, columns and page of
    // `chosen`: what a report is written as when the user has shaped it by
    // hand, while what it writes (formats, days) and whether it opens stay
    // these options' own.
    ReportOptions shapedAs(const ReportOptions &chosen) const;
};

size_t qHash(const ReportOptions &options, size_t seed = 0);

} // namespace ravesk
