/*
 * Carries the presets pane's actions to the store and composes the texts of its rows. The actions
 * that change data go through m_store, a QPointer that turns null once the store is destroyed, so
 * each checks it first and otherwise does nothing. The text functions are static and work only
 * from their arguments, so they need no store. Changes come back through ProjectEdit::follow,
 * whose callback emits changed().
 */
#include "screens/settings/PresetsModel.h"

#include "ui/ShortenedName.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"
#include "screens/settings/PresetSync.h"
#include "screens/settings/ProjectEdit.h"
#include "workflow/PresetRules.h"

#include <QFontMetrics>

#include <algorithm>

namespace ravesk {

PresetsModel::PresetsModel(LibraryStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    ProjectEdit::follow(store, this, [this] { Q_EMIT changed(); });
}

// Trims the same way as save(), so a name accepted here is not turned down there as blank.
bool PresetsModel::canSave(const QString &typedName)
{
    return !Fmt::trimBlanks(typedName).isEmpty();
}

std::optional<QUuid> PresetsModel::save(const QString &typedName)
{
    const QString name = Fmt::trimBlanks(typedName);
    if (name.isEmpty() || !m_store)
        return std::nullopt;
    // A copy of the production taken before anything is stored, so the preset's rules come from
    // the settings as they stood when the save began.
    const Project p = m_store->project();
    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.takeRules(p);
    preset.created = clock().now();
    m_store->savePreset(preset);
    // This follows savePreset so that the production is pointed at the preset only after it has
    // been handed to the store. The other way round, presetID would for a moment name a preset not
    // yet saved.
    ProjectEdit::edit(*m_store, [&](Project &q) { q.presetID = preset.id; });
    return preset.id;
}

void PresetsModel::apply(const QUuid &presetID)
{
    if (m_store)
        PresetSync::applyPreset(*m_store, presetID);
}

void PresetsModel::saveInto(const QUuid &presetID)
{
    if (m_store)
        PresetSync::saveIntoPreset(*m_store, presetID);
}

void PresetsModel::remove(const QUuid &presetID)
{
    if (m_store)
        m_store->deletePreset(presetID);
}

// The first three chips are present for any settings, and the rest appear only when their option
// is on, in the fixed order below. With 2 copies, writeMHL as the only option, no rename template
// and two custom fields, the list is "2 copies", the algorithm, the verify mode, "ASC MHL", "2
// champs perso".
QStringList PresetsModel::summaryTags(HashAlgorithm algorithm, VerifyMode verify, int copies,
                                      const WorkflowOptions &options, const QStringList &fields)
{
    // One copy still reads "1 copies": the chip is a count, not a sentence.
    QStringList tags{QString::number(copies) + QStringLiteral(" copies"), displayName(algorithm),
                     displayName(verify)};
    if (options.writeMHL)
        tags.append(QStringLiteral("ASC MHL"));
    if (options.verifySource)
        tags.append(QStringLiteral("relecture carte"));
    if (options.extractMetadata)
        tags.append(QStringLiteral("vignettes"));
    if (options.transcode)
        tags.append(QStringLiteral("proxys ") + displayName(options.transcodePreset));
    if (options.reportAfter)
        tags.append(QStringLiteral("rapport ") + displayName(options.report.format));
    if (options.ejectAfter)
        tags.append(QStringLiteral("éjection"));
    if (!options.renameTemplate.isEmpty())
        tags.append(QStringLiteral("renommage"));
    if (!fields.isEmpty())
        tags.append(QString::number(fields.size()) + QStringLiteral(" champ")
                    + (fields.size() >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(" perso"));
    return tags;
}

QStringList PresetsModel::summaryTags(const WorkflowPreset &preset)
{
    return summaryTags(preset.algorithm, preset.verifyMode, preset.requiredCopies, preset.options,
                       preset.customFields);
}

// Production and preset name these settings differently, workflow against options and
// customFieldNames against customFields. Both overloads feed the same function, so equal settings
// give equal chips.
QStringList PresetsModel::summaryTags(const Project &project)
{
    return summaryTags(project.algorithm, project.verifyMode, project.requiredCopies, project.workflow,
                       project.customFieldNames);
}

QString PresetsModel::subtitle(const WorkflowPreset &preset)
{
    const QString day = Fmt::isoDay(preset.created);
    if (preset.origin.isEmpty())
        return day;
    return QStringLiteral("créé sur ") + preset.origin + QStringLiteral(" · ") + day;
}

QString PresetsModel::subtitle(const WorkflowPreset &preset, const QFontMetrics &metrics, int width)
{
    // Without an origin there is no name to shorten, so the day comes back whole and width is not
    // consulted.
    if (preset.origin.isEmpty())
        return subtitle(preset);
    // The fixed words and the day are passed apart from the origin, which marks the origin as the
    // part that may be cut. The pieces must stay in step with the unshortened overload above.
    return shortenedName(QStringLiteral("créé sur "), preset.origin,
                             QStringLiteral(" · ") + Fmt::isoDay(preset.created), metrics, width);
}

QString PresetsModel::listTitle(qsizetype count)
{
    return QStringLiteral("Préréglages · toutes productions · ") + QString::number(count);
}

QString PresetsModel::applyTitle(const QString &projectName)
{
    return QStringLiteral("Appliquer à ") + projectName;
}

QString PresetsModel::applyTitle(const QString &projectName, const QFontMetrics &metrics, int width)
{
    return shortenedName(QStringLiteral("Appliquer à "), projectName, QString(), metrics, width);
}

QString PresetsModel::saveIntoHelp(const QString &projectName)
{
    return QStringLiteral("Le préréglage reprend les réglages actuels de ") + projectName;
}

std::optional<PresetsModel::SyncLine> PresetsModel::syncLine(const WorkflowPreset &preset,
                                                             const Project &project)
{
    // The empty case is tested first because the second half dereferences presetID.
    if (!project.presetID || *project.presetID != preset.id)
        return std::nullopt;
    // One result sets both the flag and the sentence, so they cannot disagree. It is the same
    // PresetRules::matches test that decides the banner in PresetSync, so for a followed preset
    // still in the library the line reads "identique" when the banner is hidden.
    const bool same = PresetRules::matches(preset, project);
    return SyncLine{same, QStringLiteral("Utilisé par ") + project.name
                              + (same ? QStringLiteral(", identique.")
                                      : QStringLiteral(", qui a été modifiée depuis."))};
}

} // namespace ravesk
