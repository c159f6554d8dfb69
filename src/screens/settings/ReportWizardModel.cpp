#include "screens/settings/ReportWizardModel.h"

#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "platform/FileRevealer.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportExporter.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace ravesk {

ReportWizardModel::ReportWizardModel(LibraryStore *store, AppLog *log, QObject *parent)
    : QObject(parent), m_store(store), m_log(log)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(renderDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &ReportWizardModel::render);
    connect(m_store, &LibraryStore::projectChanged, this, [this](const QUuid &id) {
        if (id == m_store->project().id)
            Q_EMIT projectChanged();
    });
    connect(m_store, &LibraryStore::libraryChanged, this, &ReportWizardModel::projectChanged);
}

ReportWizardModel::~ReportWizardModel()
{
    m_work.cancel();
}

void ReportWizardModel::appear()
{
    const Project project = m_store->project();
    m_options = project.workflow.report;
    const std::optional<ShootDay> current = m_store->currentDay();
    m_dayID = current ? std::optional<QUuid>(current->id) : std::nullopt;
    // The folder the "Dossier :" line names exists from the moment the wizard
    // opens, so the user can go and look; drawing the line never touches the
    // disk.
    m_folder = ReportBuilder::folder(project);
    ReportBuilder::makeFolder(m_folder);
    Q_EMIT optionsChanged();
    Q_EMIT dayChanged();
    m_delay.stop();
    render();
}

void ReportWizardModel::setOptions(const ReportOptions &options)
{
    if (options == m_options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
    scheduleRender();
}

void ReportWizardModel::setDayID(const std::optional<QUuid> &id)
{
    if (id == m_dayID)
        return;
    m_dayID = id;
    Q_EMIT dayChanged();
    scheduleRender();
}

void ReportWizardModel::setPixelsPerPoint(double pixelsPerPoint)
{
    if (pixelsPerPoint <= 0 || qFuzzyCompare(pixelsPerPoint, m_pixelsPerPoint))
        return;
    m_pixelsPerPoint = pixelsPerPoint;
    scheduleRender();
}

std::optional<ShootDay> ReportWizardModel::day() const
{
    const Project project = m_store->project();
    if (m_dayID) {
        for (const ShootDay &d : project.days)
            if (d.id == *m_dayID)
                return d;
    }
    if (std::optional<ShootDay> current = m_store->currentDay())
        return current;
    if (!project.days.isEmpty())
        return project.days.last();
    return std::nullopt;
}

bool ReportWizardModel::hasDays() const
{
    return !m_store->project().days.isEmpty();
}

QString ReportWizardModel::projectName() const
{
    return m_store->project().name;
}

QString ReportWizardModel::dayLabel(const ShootDay &day)
{
    const int cards = int(day.cards.size());
    return QStringLiteral("J%1 · %2 · %3 carte(s)")
        .arg(day.number, 2, 10, QLatin1Char('0'))
        .arg(Fmt::shortDay(day.date))
        .arg(cards);
}

QList<ReportWizardModel::DayEntry> ReportWizardModel::dayEntries() const
{
    const Project project = m_store->project();
    QList<DayEntry> entries;
    for (auto it = project.days.crbegin(); it != project.days.crend(); ++it)
        entries.append({it->id, dayLabel(*it)});
    return entries;
}

QList<ShootDay> ReportWizardModel::reportDays(const Project &project, ReportScope scope, const ShootDay &day)
{
    if (scope != ReportScope::project)
        return {day};
    QList<ShootDay> days = project.days;
    std::stable_sort(days.begin(), days.end(), [](const ShootDay &a, const ShootDay &b) { return a.date < b.date; });
    return days;
}

PDFReport ReportWizardModel::previewReport(const Project &project, const ReportOptions &options, const ShootDay &day)
{
    // The writer's own margins and colours are those the export uses.
    PDFReport report;
    report.project = project;
    report.days = reportDays(project, options.scope, day);
    report.options = options;
    report.options.format = ReportFormat::pdf;
    return report;
}

QString ReportWizardModel::titlePlaceholder(ReportScope scope)
{
    return scope == ReportScope::project ? QStringLiteral("Rapport de production")
                                         : QStringLiteral("Rapport de déchargement");
}

QString ReportWizardModel::scopeLabel(ReportScope scope)
{
    return scope == ReportScope::project ? QStringLiteral("Toute la production") : QStringLiteral("Journée en cours");
}

QString ReportWizardModel::formatLabel(ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf: return QStringLiteral("PDF");
    case ReportFormat::html: return QStringLiteral("HTML");
    case ReportFormat::csv: return QStringLiteral("CSV");
    case ReportFormat::all: return QStringLiteral("PDF + HTML + CSV");
    }
    return {};
}

QString ReportWizardModel::pageCountText(int pages)
{
    if (pages < 1)
        return {};
    return QStringLiteral("%1 page%2").arg(pages).arg(pages >= 2 ? QStringLiteral("s") : QString());
}

void ReportWizardModel::scheduleRender()
{
    m_delay.start();
}

void ReportWizardModel::render()
{
    if (m_inFlight) {
        m_again = true;
        return;
    }
    const std::optional<ShootDay> chosen = day();
    if (!chosen) {
        m_pages.clear();
        ++m_renders;
        Q_EMIT previewChanged();
        return;
    }
    m_inFlight = true;
    const PDFReport report = previewReport(m_store->project(), m_options, *chosen);
    const double scale = m_pixelsPerPoint;
    m_work.run(
        this,
        [report, scale]() {
            const PDFReport::Layout layout = report.layout();
            QList<QImage> images;
            images.reserve(layout.pages.size());
            for (int i = 0; i < layout.pages.size(); ++i)
                images.append(PDFReport::pageImage(layout, i, scale));
            return images;
        },
        [this](const WorkResult<QList<QImage>> &result) {
            m_inFlight = false;
            ++m_renders;
            // A report that cannot be drawn leaves the preview empty, silently.
            m_pages = result.ok() ? *result.value : QList<QImage>{};
            Q_EMIT previewChanged();
            if (m_again) {
                m_again = false;
                render();
            }
        });
}

void ReportWizardModel::exportReports()
{
    const std::optional<ShootDay> chosen = day();
    if (!chosen || m_exporting)
        return;
    m_exporting = true;
    Q_EMIT statusChanged();
    const ReportOptions options = m_options;
    const Project project = m_store->project();
    const ShootDay d = *chosen;
    m_work.run(
        this, [options, project, d]() { return ReportExporter::exportReports(options, project, d); },
        [this](const WorkResult<QStringList> &result) {
            m_exporting = false;
            if (result.ok()) {
                m_exported = *result.value;
                m_error.reset();
                QStringList names;
                for (const QString &path : m_exported)
                    names.append(QFileInfo(path).fileName());
                if (m_log)
                    m_log->add(LogEntry::Level::ok, QStringLiteral("Rapport écrit : ") + names.join(QStringLiteral(", ")),
                               QStringLiteral("Rapport"));
            } else {
                m_error = result.error;
            }
            Q_EMIT statusChanged();
        });
}

void ReportWizardModel::revealExported() const
{
    if (!m_exported.isEmpty())
        fileRevealer().reveal(m_exported);
}

void ReportWizardModel::saveAsWorkflowSetting()
{
    Project project = m_store->project();
    project.workflow.report = m_options;
    m_store->setProject(project);
    if (m_log)
        m_log->add(LogEntry::Level::info, QStringLiteral("Réglages de rapport enregistrés pour les prochains déchargements."));
}

} // namespace ravesk
