#include "model/Library.h"

#include "model/JsonCoding.h"

#include <QSet>

#include <algorithm>
#include <vector>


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
    if (json::Repairs::listening() && !o.contains(L("projects"))) {
        const json::KeyScope scope(L("projects"));
        json::Repairs::note(QStringLiteral("absente"));
    }
    library.projects = json::softList<Project>(o, L("projects"));
    library.currentProjectID = json::opt<QUuid>(o, L("currentProjectID"));
    library.presets = json::softList<WorkflowPreset>(o, L("presets"));
    o.noteKeyRepairs();
    if (json::Repairs::listening())
        library.repairRepeatedIds();
    return library;
}

namespace {

template<typename Records>
bool allDifferent(const Records &ids)
{
    return std::adjacent_find(ids.cbegin(), ids.cend()) == ids.cend();
}

} // namespace

void Library::repairRepeatedIds()
{
    // Productions, days, cards and clips are found by their identifier:
    // two records with one identifier would each be taken for the other.
    // A file the application wrote has none; looked for at once first.
    std::vector<QUuid> cards, clips, others;
    for (const Project &p : std::as_const(projects)) {
        others.push_back(p.id);
        for (const ShootDay &d : p.days) {
            others.push_back(d.id);
            for (const CardOffload &c : d.cards) {
                cards.push_back(c.id);
                for (const Clip &clip : c.clips)
                    clips.push_back(clip.id);
            }
        }
    }
    bool repeated = false;
    for (std::vector<QUuid> *ids : {&cards, &clips, &others}) {
        std::sort(ids->begin(), ids->end());
        repeated = repeated || !allDifferent(*ids);
    }
    if (!repeated)
        return;
    // The first record of an identifier keeps it; each later one is given
    // a new one.
    QSet<QUuid> seenCards, seenClips, seenOthers;
    const auto fresh = [](QSet<QUuid> &seen, QUuid &id, const QString &what) {
        if (!seen.contains(id)) {
            seen.insert(id);
            return;
        }
        const QUuid old = id;
        id = QUuid::createUuid();
        seen.insert(id);
        json::Repairs::note(QStringLiteral("%1 : identifiant %2 déjà pris plus haut dans le fichier, un nouveau lui est "
                                           "donné")
                                .arg(what, json::uuidText(old)));
    };
    for (Project &p : projects) {
        fresh(seenOthers, p.id, QStringLiteral("production « %1 »").arg(p.name));
        for (ShootDay &d : p.days) {
            const QString day = QStringLiteral("production « %1 » › jour %2").arg(p.name).arg(d.number);
            fresh(seenOthers, d.id, day);
            for (CardOffload &c : d.cards) {
                const QString card = day + QStringLiteral(" › carte « %1 »").arg(c.roll);
                fresh(seenCards, c.id, card);
                for (Clip &clip : c.clips)
                    fresh(seenClips, clip.id, card + QStringLiteral(" › clip « %1 »").arg(clip.fileName));
            }
        }
    }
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
