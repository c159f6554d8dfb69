#include "model/WorkflowPreset.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<WorkflowPreset> WorkflowPreset::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    WorkflowPreset p;
    json::field(o, L("id"), p.id);
    json::field(o, L("name"), p.name);
    json::field(o, L("algorithm"), p.algorithm);
    json::field(o, L("verifyMode"), p.verifyMode);
    json::field(o, L("requiredCopies"), p.requiredCopies);
    json::field(o, L("namingTemplate"), p.namingTemplate);
    json::field(o, L("autoStart"), p.autoStart);
    json::field(o, L("options"), p.options);
    json::field(o, L("customFields"), p.customFields);
    json::field(o, L("origin"), p.origin);
    json::field(o, L("created"), p.created);
    return p;
}

QJsonObject WorkflowPreset::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("name"), name);
    json::put(o, L("algorithm"), algorithm);
    json::put(o, L("verifyMode"), verifyMode);
    json::put(o, L("requiredCopies"), requiredCopies);
    json::put(o, L("namingTemplate"), namingTemplate);
    json::put(o, L("autoStart"), autoStart);
    json::put(o, L("options"), options);
    json::put(o, L("customFields"), customFields);
    json::put(o, L("origin"), origin);
    json::put(o, L("created"), created);
    return o;
}

size_t qHash(const WorkflowPreset &p, size_t seed)
{
    return (RecordHasher(seed) << p.id << p.name << p.algorithm << p.verifyMode << p.requiredCopies
                               << p.namingTemplate << p.autoStart << p.options << p.customFields
                               << p.origin << p.created)
        .result();
}

} // namespace ravesk
