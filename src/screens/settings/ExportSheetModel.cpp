#include "screens/settings/ExportSheetModel.h"

#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "model/Primaries.h"
#include "model/SmartFolder.h"
#include "app/ViewClips.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "reports/MetadataExporter.h"
#include "reports/ReportBuilder.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>

namespace ravesk {

namespace {

const QString formatKey = QStringLiteral("exportFormat");

} // namespace

ExportSheetModel::ExportSheetModel(LibraryStore *store, Navigation *nav, AppLog *log, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav), m_log(log)
{
    // Library and browser changes come in bursts: one rebuild for a burst.
    auto *later = new QTimer(this);
    later->setSingleShot(true);
    later->setInterval(0);
    connect(later, &QTimer::timeout, this, &ExportSheetModel::rebuild);
    const auto soon = [later] { later->start(); };
    connect(m_store, &LibraryStore::libraryChanged, this, soon);
    connect(m_store, &LibraryStore::projectChanged, this, soon);
    connect(m_store, &LibraryStore::cardChanged, this, soon);
    connect(m_store, &LibraryStore::clipsChanged, this, soon);
    connect(m_nav, &Navigation::scopeChanged, this, soon);
    connect(m_nav, &Navigation::selectedClipIDsChanged, this, soon);
    connect(m_nav, &Navigation::searchChanged, this, soon);
    rebuild();
}

ExportSheetModel::~ExportSheetModel()
{
    // An export held by a disk that does not answer is let go, not waited
    // for: it holds copies of what it writes, and its result is dropped.
    m_work.detach();
}

ExportFormat ExportSheetModel::format() const
{
    return exportFormat(Preferences::shared().value(formatKey).toString()).value_or(ExportFormat::ale);
}

void ExportSheetModel::setFormat(ExportFormat format)
{
    const QVariant stored = Preferences::shared().value(formatKey);
    if (stored.isValid() && stored.toString() == rawValue(format))
        return;
    Preferences::shared().setValue(formatKey, rawValue(format));
    rebuild();
}

void ExportSheetModel::setUseSelection(bool on)
{
    if (on == m_useSelection)
        return;
    m_useSelection = on;
    rebuild();
}

void ExportSheetModel::setOnlyCircled(bool on)
{
    if (on == m_onlyCircled)
        return;
    m_onlyCircled = on;
    rebuild();
}

void ExportSheetModel::setWholeDay(bool on)
{
    if (on == m_wholeDay)
        return;
    m_wholeDay = on;
    rebuild();
}

std::optional<ShootDay> ExportSheetModel::day() const
{
    const Project project = m_store->project();
    const LibraryScope &view = m_nav->scope();
    QUuid dayID = view.dayID();
    if (view.kind() == LibraryScope::Kind::card)
        for (const ShootDay &d : project.days)
            for (const CardOffload &c : d.cards)
                if (c.id == view.cardID())
                    dayID = d.id;
    for (const ShootDay &d : project.days)
        if (!dayID.isNull() && d.id == dayID)
            return d;
    return m_store->currentDay();
}

QString ExportSheetModel::dayLabel() const
{
    const std::optional<ShootDay> d = day();
    if (!d)
        return {};
    return QStringLiteral("Toute la journée · J%1 · %2").arg(d->number, 2, 10, QLatin1Char('0')).arg(Fmt::shortDay(d->date));
}

namespace {

QString dayTag(const ShootDay &day)
{
    return QStringLiteral("J%1").arg(day.number, 2, 10, QLatin1Char('0'));
}

QString clipCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 clip") : QStringLiteral("%1 clips").arg(n);
}

} // namespace

QList<ClipRef> ExportSheetModel::selectedRefs() const
{
    QList<ClipRef> selected;
    for (const QUuid &id : m_nav->selectedClipIDs())
        if (std::optional<ClipRef> ref = m_store->clipRef(id))
            selected.append(*ref);
    return selected;
}

ExportSheetModel::Scope ExportSheetModel::scope() const
{
    Scope s;
    s.date = clock().now();
    const Project project = m_store->project();
    const auto ofDay = [&](const ShootDay &d) {
        s.phrase = QStringLiteral("la journée J%1 · %2").arg(d.number, 2, 10, QLatin1Char('0')).arg(Fmt::shortDay(d.date));
        s.tag = dayTag(d);
        s.date = d.date;
    };
    const std::optional<ShootDay> whole = m_wholeDay ? day() : std::nullopt;
    const QList<ClipRef> selected = m_useSelection && !whole ? selectedRefs() : QList<ClipRef>();
    const QString search = whole || !selected.isEmpty() ? QString() : ViewClips::query(m_nav->search());
    if (whole) {
        ofDay(*whole);
    } else if (!selected.isEmpty()) {
        s.phrase = QStringLiteral("la sélection (") + clipCount(selected.size()) + QLatin1Char(')');
        s.tag = QStringLiteral("selection");
    } else {
        const LibraryScope &view = m_nav->scope();
        const auto dayOf = [&](const QUuid &id) -> std::optional<ShootDay> {
            for (const ShootDay &d : project.days)
                if (d.id == id)
                    return d;
            return std::nullopt;
        };
        switch (view.kind()) {
        case LibraryScope::Kind::all:
            s.phrase = QStringLiteral("toute la production");
            s.tag = QStringLiteral("production");
            break;
        case LibraryScope::Kind::day:
            if (const std::optional<ShootDay> d = dayOf(view.dayID()))
                ofDay(*d);
            break;
        case LibraryScope::Kind::camera:
            if (const std::optional<ShootDay> d = dayOf(view.dayID())) {
                ofDay(*d);
                s.phrase = QStringLiteral("la caméra ") + view.cameraName() + QStringLiteral(" de ") + s.phrase;
                s.tag += QLatin1Char('_') + fileNamePiece(view.cameraName());
            }
            break;
        case LibraryScope::Kind::card:
            for (const ShootDay &d : project.days)
                for (const CardOffload &c : d.cards)
                    if (c.id == view.cardID()) {
                        s.phrase = QStringLiteral("la carte ") + c.roll;
                        s.tag = fileNamePiece(c.roll);
                        s.date = d.date;
                    }
            break;
        case LibraryScope::Kind::smart:
            s.phrase = QStringLiteral("le dossier intelligent « ") + ravesk::title(view.folder()) + QStringLiteral(" »");
            s.tag = fileNamePiece(ravesk::title(view.folder()));
            break;
        }
        if (s.phrase.isEmpty()) {
            s.phrase = QStringLiteral("la vue courante");
            s.tag = QStringLiteral("vue");
        }
    }
    if (!search.isEmpty()) {
        s.phrase += QStringLiteral(" · recherche « ") + m_nav->search().trimmed() + QStringLiteral(" »");
        const QString piece = fileNamePiece(search);
        s.tag += QStringLiteral("_recherche") + (piece.isEmpty() ? QString() : QLatin1Char('-') + piece);
    }
    if (m_onlyCircled) {
        s.phrase += QStringLiteral(" · prises cerclées");
        s.tag += QStringLiteral("_cerclees");
    }
    return s;
}

QString ExportSheetModel::scopeText() const
{
    return QStringLiteral("Exportés : ") + scope().phrase;
}

QString ExportSheetModel::fileNamePiece(const QString &text)
{
    QString piece;
    bool gap = false;
    for (const QChar c : text.normalized(QString::NormalizationForm_C)) {
        if (c.isLetterOrNumber()) {
            if (gap && !piece.isEmpty())
                piece += QLatin1Char('-');
            piece += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return piece;
}

QList<ClipRef> ExportSheetModel::refs() const
{
    QList<ClipRef> chosen;
    if (const std::optional<ShootDay> whole = m_wholeDay ? day() : std::nullopt) {
        chosen = m_store->clipRefs(LibraryScope::day(whole->id));
    } else {
        const QList<ClipRef> selected = m_useSelection ? selectedRefs() : QList<ClipRef>();
        if (!selected.isEmpty()) {
            chosen = selected;
        } else {
            // The view as the browser shows it: its scope, then its search.
            chosen = m_store->clipRefs(m_nav->scope());
            const QString search = ViewClips::query(m_nav->search());
            if (!search.isEmpty())
                chosen.removeIf([&search](const ClipRef &r) { return !ViewClips::matches(r.clip, search); });
        }
    }
    if (m_onlyCircled)
        chosen.removeIf([](const ClipRef &r) { return r.clip.flag != ClipFlag::circled; });
    sortForExport(chosen);
    return chosen;
}

bool ExportSheetModel::exportsBefore(const ClipRef &a, const ClipRef &b)
{
    const bool aDated = a.clip.recorded.has_value();
    const bool bDated = b.clip.recorded.has_value();
    if (aDated != bDated)
        return !aDated;
    if (aDated && *a.clip.recorded != *b.clip.recorded)
        return *a.clip.recorded < *b.clip.recorded;
    const QList<uint> an = a.clip.fileName.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> bn = b.clip.fileName.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(an.begin(), an.end(), bn.begin(), bn.end());
}

void ExportSheetModel::sortForExport(QList<ClipRef> &refs)
{
    std::stable_sort(refs.begin(), refs.end(), &ExportSheetModel::exportsBefore);
}

QString ExportSheetModel::firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(graphemes.position());
    }
    return text;
}

QString ExportSheetModel::preview(ExportFormat format, const QList<ExportItem> &items, const Project &project)
{
    const QList<ExportItem> first = items.mid(0, previewItems);
    QString text;
    if (format == ExportFormat::cdlFiles) {
        // Each clip's own document, one after the other.
        for (const ExportItem &item : first)
            text += MetadataExporter::cdlDocument(item);
    } else {
        text = MetadataExporter::text(format, first, project);
    }
    return firstCharacters(text, previewCharacters);
}

void ExportSheetModel::rebuild()
{
    m_items = MetadataExporter::items(refs(), *m_store);
    m_preview = preview(format(), m_items, m_store->project());
    m_unlinked = MetadataExporter::unlinkedText(format(), MetadataExporter::unlinked(format(), m_items));
    m_noDuration = MetadataExporter::withoutDurationText(MetadataExporter::withoutDuration(format(), m_items));
    Q_EMIT changed();
}

QString ExportSheetModel::selectionLabel() const
{
    const qsizetype n = m_nav->selectedClipIDs().size();
    return n == 0 ? QStringLiteral("Sélection (vide : vue courante)") : QStringLiteral("Sélection seulement (%1)").arg(n);
}

QString ExportSheetModel::previewHeader() const
{
    return QStringLiteral("Aperçu · %1 clip(s)").arg(m_items.size());
}

QString ExportSheetModel::title(ExportFormat format)
{
    switch (format) {
    case ExportFormat::ale: return QStringLiteral("Avid ALE");
    case ExportFormat::fcpxml: return QStringLiteral("Final Cut Pro XML");
    case ExportFormat::resolveCSV: return QStringLiteral("DaVinci Resolve CSV");
    case ExportFormat::edl: return QStringLiteral("EDL CMX3600 (avec CDL)");
    case ExportFormat::ccc: return QStringLiteral("ASC CCC (une collection)");
    case ExportFormat::cdlFiles: return QStringLiteral("ASC CDL (un fichier par clip)");
    }
    return {};
}

QString ExportSheetModel::description(ExportFormat format)
{
    switch (format) {
    case ExportFormat::ale:
        return QStringLiteral("Media Composer : Import › Shot Log. Séquence, plan, prise, commentaires, bobine et CDL.");
    case ExportFormat::fcpxml:
        // Each clip links to the first of its verified copies found whole
        // on disk, which is copy 1 only while that disk is there.
        return QStringLiteral("Final Cut Pro, Premiere (via XtoCC), Resolve : clips liés aux fichiers de la première copie "
                              "vérifiée présente, avec mots-clés et notes.");
    case ExportFormat::resolveCSV:
        return QStringLiteral("Resolve : Media Pool › Import Metadata. Correspondance par nom de fichier.");
    case ExportFormat::edl:
        return QStringLiteral("Liste de montage des clips bout à bout, ASC_SOP et ASC_SAT en commentaires.");
    case ExportFormat::ccc: return QStringLiteral("Toutes les CDL dans un .ccc, identifiants = nom du clip.");
    case ExportFormat::cdlFiles: return QStringLiteral("Un .cdl par clip dans le dossier choisi.");
    }
    return {};
}

QString ExportSheetModel::fileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::ale: return QStringLiteral("ale");
    case ExportFormat::fcpxml: return QStringLiteral("fcpxml");
    case ExportFormat::resolveCSV: return QStringLiteral("csv");
    case ExportFormat::edl: return QStringLiteral("edl");
    case ExportFormat::ccc: return QStringLiteral("ccc");
    case ExportFormat::cdlFiles: return {};
    }
    return {};
}

QString ExportSheetModel::proposedFileName(const QString &projectName, const Scope &scope, ExportFormat format)
{
    QString name = projectName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (!scope.tag.isEmpty())
        name += QLatin1Char('_') + scope.tag;
    return name + QLatin1Char('_') + Fmt::isoDay(scope.date) + QLatin1Char('.') + fileExtension(format);
}

int ExportSheetModel::primariesCount(const QList<ExportItem> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const ExportItem &item) {
        return item.look && !(item.look->primaries == Primaries::identity());
    }));
}

void ExportSheetModel::exportItems()
{
    if (!canExport())
        return;
    const ExportFormat f = format();
    const Project project = m_store->project();
    if (f == ExportFormat::cdlFiles) {
        write(Pick::folder(QStringLiteral("Dossier où écrire les .cdl")));
        return;
    }
    // The production's folder of the reports folder exists before the panel
    // opens there, even when the user then cancels. It is made on the
    // folder's disk lane: the reports folder may lie on a disk that does not
    // answer, and then no panel opens on it.
    const QString folder = ReportBuilder::folder(project);
    m_exporting = true;
    Q_EMIT statusChanged();
    DiskReading::runAt<bool>(
        this, folder,
        [folder] {
            ReportBuilder::makeFolder(folder);
            return true;
        },
        [this, folder, project, f](bool answered) {
            m_exporting = false;
            if (!answered) {
                m_error = QStringLiteral("Le dossier des rapports ") + DiskReading::notAnswering()
                          + QStringLiteral(" : rien n'a été écrit.");
                Q_EMIT statusChanged();
                return;
            }
            Q_EMIT statusChanged();
            write(Pick::saveFile(folder, proposedFileName(project.name, scope(), f), fileExtension(f)));
        },
        folderTimeoutMs, [] { return false; });
}

void ExportSheetModel::write(const std::optional<QString> &destination)
{
    if (!destination || !canExport())
        return;
    const ExportFormat f = format();
    const Project project = m_store->project();
    const QList<ExportItem> chosen = m_items;
    const QString where = *destination;
    m_exporting = true;
    Q_EMIT statusChanged();
    struct Done
    {
        QList<QString> written;
        QStringList unlinked;
    };
    m_work.run(
        this,
        [f, chosen, project, where]() {
            // Only copies that stand on the disk now are linked.
            const QList<ExportItem> items = MetadataExporter::checkCopies(chosen);
            const QStringList unlinked = MetadataExporter::unlinked(f, items);
            return Done{MetadataExporter::write(f, items, project, where), unlinked};
        },
        [this, f, items = chosen, where](const WorkResult<Done> &result) {
            m_exporting = false;
            if (!result.ok()) {
                m_error = result.error;
                Q_EMIT statusChanged();
                return;
            }
            m_written = result.value->written;
            m_error.reset();
            m_unlinked = MetadataExporter::unlinkedText(f, result.value->unlinked);
            Q_EMIT changed();
            Q_EMIT statusChanged();
            if (m_log) {
                const qsizetype linked = f == ExportFormat::fcpxml ? items.size() - result.value->unlinked.size()
                                                                    : items.size();
                m_log->add(LogEntry::Level::ok,
                           QStringLiteral("%1 : %2 clip(s) → %3").arg(title(f)).arg(linked).arg(QFileInfo(where).fileName()),
                           QStringLiteral("Export"));
                if (!m_unlinked.isEmpty())
                    m_log->add(LogEntry::Level::warn, title(f) + QStringLiteral(" : ") + m_unlinked + QLatin1Char('.'),
                               QStringLiteral("Clips sans copie"));
                const QString noDuration =
                    MetadataExporter::withoutDurationText(MetadataExporter::withoutDuration(f, items));
                if (!noDuration.isEmpty())
                    m_log->add(LogEntry::Level::warn, title(f) + QStringLiteral(" : ") + noDuration + QLatin1Char('.'),
                               QStringLiteral("Durées inconnues"));
                const int lost = primariesCount(items);
                if (lost >= 1 && f != ExportFormat::fcpxml)
                    m_log->add(LogEntry::Level::warn,
                               QStringLiteral("%1 clip(s) ont des primaires (Temp, Lift, Gamma, Gain…) : elles ne sont pas "
                                              "dans la CDL. Exportez le look en .cube pour les transmettre.")
                                   .arg(lost),
                               QStringLiteral("Primaires hors CDL"));
            }
        });
}

void ExportSheetModel::revealWritten() const
{
    if (!m_written.isEmpty())
        fileRevealer().reveal(m_written);
}

} // namespace ravesk
