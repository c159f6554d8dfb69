#include "model/Library.h"

#include "model/JsonCoding.h"


namespace ravesk {

using L = QLatin1StringView;

std::optional<Library> Library::decode(const json::Value &value)
{
    std::optional<Library> library = decodeRecords(value);
    if (library)
        library->moveProjectPresets();
    return library;
}

std::optional<Library> Library::decodeRecords(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::SharedTexts shared;
    const json::Object o = value.toObject();
    Library library;
    // Every library file ever written holds its productions' list: a root
    // object without one is some other file, or what is left of one.
    if (o.value(L("projects")).isUndefined() && json::Repairs::listening()) {
        const json::KeyScope scope(L("projects"));
        json::Repairs::note(QStringLiteral("absente"));
    }
    library.projects = json::softList<Project>(o, L("projects"));
    library.currentProjectID = json::opt<QUuid>(o, L("currentProjectID"));
    library.presets = json::softList<WorkflowPreset>(o, L("presets"));
    return library;
}

bool Library::moveProjectPresets()
{
    bool moved = false;
    // Names compare as texts, canonically equivalent forms counting as equal:
    // both sides are compared in normalisation form C.
    QList<QString> names;
    names.reserve(presets.size());
    for (const WorkflowPreset &preset : std::as_const(presets))
        names.append(preset.name.normalized(QString::NormalizationForm_C));

    for (qsizetype p = 0; p < projects.size(); ++p) {
        if (projects.at(p).workflowPresets.isEmpty())
            continue; // read only: nothing shared is copied
        moved = true;
        Project &project = projects[p];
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
    return moved;
}

void Library::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("projects"), projects);
    json::put(w, L("currentProjectID"), currentProjectID);
    json::put(w, L("presets"), presets);
    w.endObject();
}

std::optional<Library> Library::fromFileData(const QByteArray &data, json::Repairs *repairs,
                                             json::ReadProgress *progress, bool *olderForm)
{
    if (olderForm)
        *olderForm = false;
    const auto moved = [olderForm](std::optional<Library> library) {
        const bool any = library && library->moveProjectPresets();
        if (olderForm)
            *olderForm = any;
        return library;
    };
    // Nothing is noted when nobody asked.
    std::optional<json::Repairs::Listen> listen;
    if (repairs) {
        repairs->clear();
        listen.emplace(*repairs);
    }
    // The cards' text is checked as they are read, on the threads that read
    // them, rather than all of it first on this one.
    if (const std::optional<json::Document> document =
            json::Document::parse(data, json::Threads::Auto, json::Check::WhenRead, progress)) {
        std::optional<Library> library = decodeRecords(document->root());
        // A text that turns out not to be JSON, or bytes that changed under
        // the decoder (a file rewritten in place while it was read), make the
        // whole file unreadable, never a library with records emptied.
        if (document->wholeTextRead())
            return moved(std::move(library));
    }
    // Refused by the quick reading: the plain one (one thread, the whole
    // tree built from text checked whole) has the last word, so that no
    // shortcut of the quick one can ever turn a good file away.
    if (repairs)
        repairs->clear(); // what the quick reading mended is read again
    const std::optional<json::Document> plain = json::Document::parse(data, json::Threads::One, json::Check::Whole);
    if (!plain)
        return std::nullopt;
    std::optional<Library> library = decodeRecords(plain->root());
    if (library)
        qWarning("library file refused by the quick reading, read by the plain one");
    return moved(std::move(library));
}

QByteArray Library::toFileData() const
{
    json::Writer writer(json::Writer::Style::Pretty);
    write(writer);
    QByteArray data = writer.take();
    data.append('\n');
    return data;
}

std::optional<Library> Library::fromJson(const QJsonValue &value)
{
    return json::fromQt<Library>(value);
}

QJsonObject Library::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
