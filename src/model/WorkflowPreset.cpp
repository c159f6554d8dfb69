/*
 * Captures a production's rules as a reusable preset, and converts presets to and from JSON.
 * takeRules fills the rule fields from a project; decode and write carry those and the preset's
 * own identity. Reading is lenient: any JSON object yields a preset, with the nested workflow
 * options read as one field.
 */
#include "model/WorkflowPreset.h"

#include "model/JsonCoding.h"
#include "model/Project.h"
#include "model/RecordHash.h"

namespace ravesk {

// Leaves id, name and created alone, so a preset can take its rules anew and remain the same
// preset. The values are copied into the preset's own fields, with no pointer kept to the project.
// origin records the project's name as it is now and doesn't follow a later renaming.
void WorkflowPreset::takeRules(const Project &project)
{
    algorithm = project.algorithm;
    verifyMode = project.verifyMode;
    requiredCopies = project.requiredCopies;
    namingTemplate = project.namingTemplate;
    autoStart = project.autoStart;
    options = project.workflow;
    customFields = project.customFieldNames;
    origin = project.name;
}

using L = QLatin1StringView;

std::optional<WorkflowPreset> WorkflowPreset::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    WorkflowPreset p;
    json::RecordName record(u"préréglage", o);
    json::field(o, L("id"), p.id);
    json::field(o, L("name"), p.name);
    // Set as soon as the name is read, so that the record already bears it while the remaining
    // fields are read.
    record.set(p.name);
    json::field(o, L("algorithm"), p.algorithm);
    json::field(o, L("verifyMode"), p.verifyMode);
    // Held to the project's own bounds, the same ones TaskRecord uses.
    json::field(o, L("requiredCopies"), p.requiredCopies,
                json::Range<int>{Project::minRequiredCopies, Project::maxRequiredCopies});
    json::field(o, L("namingTemplate"), p.namingTemplate);
    json::field(o, L("autoStart"), p.autoStart);
    json::field(o, L("options"), p.options);
    json::field(o, L("customFields"), p.customFields);
    json::field(o, L("origin"), p.origin);
    json::field(o, L("created"), p.created);
    return p;
}

void WorkflowPreset::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("name"), name);
    json::put(w, L("algorithm"), algorithm);
    json::put(w, L("verifyMode"), verifyMode);
    json::put(w, L("requiredCopies"), requiredCopies);
    json::put(w, L("namingTemplate"), namingTemplate);
    json::put(w, L("autoStart"), autoStart);
    json::put(w, L("options"), options);
    json::put(w, L("customFields"), customFields);
    json::put(w, L("origin"), origin);
    json::put(w, L("created"), created);
    w.endObject();
}

// Identity and rules both count: presets with the same rules but different ids are unequal.
size_t qHash(const WorkflowPreset &p, size_t seed)
{
    return (RecordHasher(seed) << p.id << p.name << p.algorithm << p.verifyMode << p.requiredCopies
                               << p.namingTemplate << p.autoStart << p.options << p.customFields
                               << p.origin << p.created)
        .result();
}

std::optional<WorkflowPreset> WorkflowPreset::fromJson(const QJsonValue &value)
{
    return json::fromQt<WorkflowPreset>(value);
}

QJsonObject WorkflowPreset::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
