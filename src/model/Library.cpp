#include "model/Library.h"

#include "model/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ravesk {

using L = QLatin1StringView;

std::optional<Library> Library::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Library library;
    library.projects = json::softList<Project>(o, L("projects"));
    library.currentProjectID = json::opt<QUuid>(o, L("currentProjectID"));
    library.presets = json::softList<WorkflowPreset>(o, L("presets"));
    library.moveProjectPresets();
    return library;
}

void Library::moveProjectPresets()
{
    // Names compare as texts, canonically equivalent forms counting as equal:
    // both sides are compared in normalisation form C.
    QList<QString> names;
    names.reserve(presets.size());
    for (const WorkflowPreset &preset : std::as_const(presets))
        names.append(preset.name.normalized(QString::NormalizationForm_C));

    for (Project &project : projects) {
        for (WorkflowPreset &preset : project.workflowPresets) {
            QString name = preset.name.normalized(QString::NormalizationForm_C);
            if (names.contains(name))
                continue;
            if (preset.origin.isEmpty())
                preset.origin = project.name;
            presets.append(std::move(preset));
            names.append(std::move(name));
        }
        project.workflowPresets.clear();
    }
}

QJsonObject Library::toJson() const
{
    QJsonObject o;
    json::put(o, L("projects"), projects);
    json::put(o, L("currentProjectID"), currentProjectID);
    json::put(o, L("presets"), presets);
    return o;
}

std::optional<Library> Library::fromFileData(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

QByteArray Library::toFileData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

} // namespace ravesk
