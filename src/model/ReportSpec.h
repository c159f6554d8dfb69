#pragma once

#include "model/ReportOptions.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One extra report.
struct ReportSpec
{
    QUuid id = QUuid::createUuid();
    ReportOptions options;

    // Strict: both keys are required; the options inside read leniently.
    static std::optional<ReportSpec> fromJson(const QJsonValue &value);
    static std::optional<ReportSpec> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const ReportSpec &) const = default;
};

size_t qHash(const ReportSpec &spec, size_t seed = 0);

} // namespace ravesk
