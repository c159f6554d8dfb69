#include "screens/settings/ReportWizardModel.h"
#include "workflow/ReportJob.h"

#include "media/PictureMemory.h"
#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "platform/DiskReading.h"
#include "platform/FileRevealer.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportExporter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace ravesk {

namespace {

// One thread of its own that frees old layouts, below the interface's
// priority as the preview's workers are: the shared pool's threads run at
// the main thread's, and a layout freed there took a processor from it
// (two cores: the main thread waited for a slice of the freeing). It never
// ends, so letting go never waits for a thread to start; the application
// waits for it as it ends.
class Freeing : public QThreadPool
{
public:
    Freeing()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
Q_GLOBAL_STATIC(Freeing, freeing)

// The freeing thread ends with the application object, not among the
// statics: waitForDone() joins the pool's threads.
void joinFreeing()
{
    if (freeing.exists())
        freeing()->waitForDone();
}

// Lets go of a layout on the freeing thread: freeing the tens of thousands
// of blocks of a long report takes milliseconds that neither the main
// thread nor a closing wizard should wait for.
void letGo(std::shared_ptr<const PDFReport::Layout> &&layout)
{
    if (!layout)
        return;
    static const bool joined = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(joinFreeing);
        return true;
    }();
    Q_UNUSED(joined);
    freeing()->start([layout = std::move(layout)]() mutable {
        lowerThreadPriority();
        layout.reset();
    });
}

} // namespace

ReportWizardModel::ReportWizardModel(LibraryStore *store, AppLog *log, QObject *parent)
    : QObject(parent), m_store(store), m_log(log)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(renderDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &ReportWizardModel::render);
    m_pull.setInterval(pullIntervalMs);
    connect(&m_pull, &QTimer::timeout, this, &ReportWizardModel::pull);
    connect(m_store, &LibraryStore::projectChanged, this, [this](const QUuid &id) {
        if (id == m_store->project().id)
            Q_EMIT projectChanged();
    });
    connect(m_store, &LibraryStore::libraryChanged, this, &ReportWizardModel::projectChanged);
}

ReportWizardModel::~ReportWizardModel()
{
    // The layout stops at its next row and the page being drawn at its next
    // block: the workers are joined without waiting for the rest, and what
    // the preview held is let go off this thread.
    stopLayout();
    m_pages.cancel();
    m_layouts.cancel();
    m_work.cancel();
    letGo(std::move(m_layout));
}

void ReportWizardModel::appear()
{
    const Project project = m_store->project();
    // The setting, shaped as the day report was last written by hand: what
    // the day's report on disk looks like.
    const std::optional<ShootDay> current = m_store->currentDay();
    m_dayID = current ? std::optional<QUuid>(current->id) : std::nullopt;
    m_options = ReportJob::automaticOptions(project.workflow.report, project, m_dayID);
    // The folder the "Dossier :" line names exists from the moment the wizard
    // opens, so the user can go and look; drawing the line never touches the
    // disk.
    m_folder = ReportBuilder::folder(project);
    const QString folder = m_folder;
    // Made on the folder's disk lane: the reports folder may lie on a disk
    // that does not answer, and the line is drawn from the path alone.
    DiskReading::runAt<bool>(
        this, folder,
        [folder] {
            ReportBuilder::makeFolder(folder);
            return true;
        },
        [](bool) {});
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
    // The layout stands; only the pages are drawn again.
    m_pixelsPerPoint = pixelsPerPoint;
    drawNext();
}

int ReportWizardModel::pageCount() const
{
    return m_layout ? int(m_layout->pages.size()) : 0;
}

QSizeF ReportWizardModel::pageSize() const
{
    return m_layout && m_layout->report ? m_layout->report->pageSize() : QSizeF();
}

QImage ReportWizardModel::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    return m_kept.value(index).image;
}

QImage ReportWizardModel::shownPage(int index) const
{
    if (index < 0 || index >= pageCount() || !shownFresh(index))
        return {};
    return m_kept.value(index).shown;
}

void ReportWizardModel::setShownSize(const QSize &size, double devicePixelRatio)
{
    if (size == m_shownSize && qFuzzyCompare(devicePixelRatio, m_shownRatio))
        return;
    m_shownSize = size;
    m_shownRatio = devicePixelRatio;
    drawNext();
}

QImage ReportWizardModel::scaledForShow(const QImage &page, const QSize &size, double devicePixelRatio, QImage reuse)
{
    if (page.isNull() || size.isEmpty())
        return {};
    QImage shown = reusedOrNew(std::move(reuse), size, QImage::Format_RGB32);
    shown.setDevicePixelRatio(devicePixelRatio);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(), QSizeF(size) / devicePixelRatio), page);
    return shown;
}

bool ReportWizardModel::shownFresh(int index) const
{
    const auto it = m_kept.constFind(index);
    // A page that could not be drawn has nothing to scale.
    return it != m_kept.constEnd()
        && (m_shownSize.isEmpty() || it->image.isNull()
            || (it->shown.size() == m_shownSize && qFuzzyCompare(it->shown.devicePixelRatio(), m_shownRatio)));
}

bool ReportWizardModel::fresh(int index) const
{
    const auto it = m_kept.constFind(index);
    // A page drawn before the count was known is drawn again once it is.
    return it != m_kept.constEnd() && it->generation == m_generation && qFuzzyCompare(it->scale, m_pixelsPerPoint)
        && (it->counted || !pageCountFinal());
}

bool ReportWizardModel::pageReady(int index) const
{
    return index >= 0 && index < pageCount() && fresh(index);
}

bool ReportWizardModel::settled() const
{
    if (m_layoutStop || m_drawing || m_delay.isActive())
        return false;
    const QList<int> wanted = wantedPages();
    return std::all_of(wanted.begin(), wanted.end(), [this](int i) { return fresh(i) && shownFresh(i); });
}

void ReportWizardModel::setVisiblePages(int first, int last)
{
    if (first == m_first && last == m_last)
        return;
    m_first = first;
    m_last = std::max(first, last);
    keepOnlyWanted();
    drawNext();
}

QList<int> ReportWizardModel::wantedPages() const
{
    const int count = pageCount();
    if (count == 0)
        return {};
    const int first = std::clamp(m_first, 0, count - 1);
    const int last = std::clamp(m_last, first, count - 1);
    // Those on screen, top first, then those around them, nearest first.
    QList<int> wanted;
    for (int i = first; i <= last; ++i)
        wanted.append(i);
    for (int k = 1; k <= pagesAround; ++k) {
        if (last + k < count)
            wanted.append(last + k);
        if (first - k >= 0)
            wanted.append(first - k);
    }
    return wanted;
}

void ReportWizardModel::keepOnlyWanted()
{
    const QList<int> wanted = wantedPages();
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            recycle(std::move(*it));
            it = m_kept.erase(it);
        }
    }
}

void ReportWizardModel::recycle(Kept &&gone)
{
    // Only images no one else holds (the view may still have one it paints).
    const auto keep = [](QList<QImage> &spares, QImage &&image) {
        if (!image.isNull() && image.isDetached() && spares.size() < sparePages)
            spares.append(std::move(image));
    };
    keep(m_spareImages, std::move(gone.image));
    keep(m_spareShown, std::move(gone.shown));
}

QImage ReportWizardModel::takeSpare(QList<QImage> &spares, const QSize &size)
{
    for (qsizetype i = 0; i < spares.size(); ++i)
        if (spares.at(i).size() == size)
            return spares.takeAt(i);
    // Spares of another size are of a scale gone.
    spares.clear();
    return {};
}

void ReportWizardModel::drawNext()
{
    // Pages of a layout an edit has made old are not drawn any more: the
    // new layout's come when its first pages do.
    if (m_drawing || !m_layout || !m_layoutCurrent || m_delay.isActive())
        return;
    const QList<int> wanted = wantedPages();
    auto next = std::find_if(wanted.begin(), wanted.end(), [this](int i) { return !fresh(i); });
    if (next == wanted.end()) {
        // Every page is drawn: those the view has changed size for since
        // are scaled again from their drawing.
        next = std::find_if(wanted.begin(), wanted.end(), [this](int i) { return !shownFresh(i); });
        if (next == wanted.end())
            return;
    }
    // One page at a time: whatever changes meanwhile (the view scrolls, a
    // new layout comes, the wizard closes) is heeded before the next page.
    m_drawing = true;
    const int index = *next;
    const int generation = m_generation;
    const double scale = m_pixelsPerPoint;
    const QSize shownSize = m_shownSize;
    const double ratio = m_shownRatio;
    // A page drawn already is only scaled again.
    const QImage drawn = fresh(index) ? m_kept.value(index).image : QImage();
    QImage spareImage = drawn.isNull() ? takeSpare(m_spareImages, PDFReport::pagePixels(*m_layout, scale)) : QImage();
    QImage spareShown = takeSpare(m_spareShown, shownSize);
    std::shared_ptr<const PDFReport::Layout> layout = m_layout;
    std::function<void(int)> observer = m_pageObserver;
    using Drawn = std::pair<QImage, QImage>;
    m_pages.run(
        this,
        [layout, index, scale, drawn, shownSize, ratio, observer, stop = m_pages.stopFlag(),
         spareImage = std::move(spareImage), spareShown = std::move(spareShown)]() mutable {
            QImage page = drawn;
            if (page.isNull()) {
                // A page that had not begun when the wizard closed never
                // begins.
                if (stop->load())
                    return Drawn{};
                if (observer)
                    observer(index);
                page = PDFReport::pageImage(*layout, index, scale, stop.get(), std::move(spareImage));
            }
            // The last holder of an old layout may be this page.
            letGo(std::move(layout));
            // The view then copies the page as it is, rather than scaling
            // it on the main thread each time it paints.
            QImage shown = stop->load() ? QImage() : scaledForShow(page, shownSize, ratio, std::move(spareShown));
            return Drawn{std::move(page), std::move(shown)};
        },
        [this, index, generation, scale, counted = layout->complete](const WorkResult<Drawn> &result) {
            m_drawing = false;
            if (generation == m_generation && wantedPages().contains(index)) {
                // A page that cannot be drawn stays blank rather than being
                // tried again and again.
                Kept kept{result.ok() ? result.value->first : QImage(), result.ok() ? result.value->second : QImage(),
                          generation, scale, counted};
                // A page only scaled again keeps what it was drawn for. (Two
                // pages that could not be drawn are not one drawing: the
                // blank one stays of the layout it failed for.)
                const auto it = m_kept.find(index);
                if (it == m_kept.end()) {
                    m_kept.insert(index, kept);
                } else {
                    if (!kept.image.isNull() && it->image.cacheKey() == kept.image.cacheKey())
                        kept = {it->image, kept.shown, it->generation, it->scale, it->counted};
                    recycle(std::exchange(*it, kept));
                }
                Q_EMIT pageDrawn(index);
            }
            drawNext();
        });
}

void ReportWizardModel::stopLayout()
{
    if (m_layoutStop)
        m_layoutStop->store(true);
    m_layoutStop.reset();
    // Pages handed over and never taken hold a list of blocks of their own.
    if (m_handover) {
        const std::lock_guard<std::mutex> lock(m_handover->mutex);
        letGo(std::move(m_handover->newest));
    }
    m_handover.reset();
    m_pull.stop();
}

void ReportWizardModel::pull()
{
    if (!m_handover)
        return;
    std::shared_ptr<const PDFReport::Layout> newest;
    {
        const std::lock_guard<std::mutex> lock(m_handover->mutex);
        newest = std::move(m_handover->newest);
    }
    if (newest)
        show(std::move(newest));
}

void ReportWizardModel::show(std::shared_ptr<const PDFReport::Layout> layout)
{
    const QSizeF before = pageSize();
    std::shared_ptr<const PDFReport::Layout> replaced = std::exchange(m_layout, std::move(layout));
    if (!m_layoutCurrent) {
        // The first pages of a new layout: an older one stood in until now.
        m_layoutCurrent = true;
        ++m_renders;
        ++m_generation;
        // The pages drawn before stand in until theirs are drawn, as long
        // as they have the same shape.
        if (pageSize() != before)
            m_kept.clear();
    }
    // Otherwise more pages of the same layout, or all of them: those drawn
    // stay. The layout replaced holds its own list of every block laid out
    // so far (the laying thread copied its list on the next row): freeing
    // tens of thousands of rows takes a tenth of a second, so it is let go
    // off the main thread, where neither the next page nor a closing wizard
    // waits for it.
    letGo(std::move(replaced));
    keepOnlyWanted();
    Q_EMIT previewChanged();
    drawNext();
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

QString ReportWizardModel::pageCountText(int pages, Count count)
{
    if (pages < 1)
        return {};
    return QStringLiteral("%1 page%2%3")
        .arg(pages)
        .arg(pages >= 2 ? QStringLiteral("s") : QString())
        .arg(count == Count::growing ? QStringLiteral("…") : QString());
}

QString ReportWizardModel::pageCountLabel() const
{
    return pageCountText(pageCount(), pageCountFinal() ? Count::final : Count::growing);
}

void ReportWizardModel::scheduleRender()
{
    m_delay.start();
}

void ReportWizardModel::render()
{
    // A layout of older options or of another day is no longer wanted.
    stopLayout();
    m_layoutCurrent = false;
    const std::optional<ShootDay> chosen = day();
    if (!chosen) {
        m_layoutCurrent = true;
        m_layout.reset();
        ++m_generation;
        m_kept.clear();
        ++m_renders;
        Q_EMIT previewChanged();
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto handover = std::make_shared<Handover>();
    m_layoutStop = stop;
    m_handover = handover;
    m_pull.start();
    const PDFReport report = previewReport(m_store->project(), m_options, *chosen);
    using Laid = std::shared_ptr<const PDFReport::Layout>;
    m_layouts.run(
        this,
        [report, stop, handover, observer = m_layoutObserver]() -> Laid {
            const auto progress = [&](const PDFReport::Layout &sofar) {
                auto taken = std::make_shared<const PDFReport::Layout>(sofar);
                {
                    const std::lock_guard<std::mutex> lock(handover->mutex);
                    handover->newest = std::move(taken);
                }
                if (observer)
                    observer(int(sofar.pages.size()));
            };
            auto layout = std::make_shared<const PDFReport::Layout>(report.layout(stop.get(), progress));
            if (!stop->load())
                return layout;
            // Given up: what it laid out is let go where nothing waits for it.
            {
                const std::lock_guard<std::mutex> lock(handover->mutex);
                letGo(std::move(handover->newest));
            }
            letGo(std::move(layout));
            return nullptr;
        },
        [this, stop](const WorkResult<Laid> &result) {
            if (stop != m_layoutStop)
                return; // given up for a newer one
            // Whatever was handed over last is older than the whole.
            stopLayout();
            // A report that cannot be laid out leaves the preview empty,
            // silently.
            show(result.ok() ? *result.value : nullptr);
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
    // Which of the files are there already is asked of the disk off the
    // main thread; the question, if any, before a byte is written.
    const QStringList paths = ReportExporter::paths(options, project, d);
    // Asked on the folder's disk lane, never waited for: a closing wizard
    // does not hang on a disk that does not answer.
    DiskReading::runAt<std::optional<QStringList>>(
        this, paths.value(0, ReportBuilder::folder(project)),
        [paths]() -> std::optional<QStringList> {
            QStringList taken;
            for (const QString &path : paths)
                if (QFileInfo::exists(path))
                    taken << QFileInfo(path).fileName();
            return taken;
        },
        [this, options, project, d](std::optional<QStringList> answer) {
            if (!answer) {
                m_exporting = false;
                m_error = QStringLiteral("Le dossier des rapports ") + DiskReading::notAnswering()
                    + QStringLiteral(" : rien n'a été écrit.");
                Q_EMIT statusChanged();
                return;
            }
            const QStringList taken = *answer;
            if (taken.isEmpty()) {
                writeReports(options, project, d);
                return;
            }
            if (!m_confirmation) {
                m_exporting = false;
                m_error = QStringLiteral("« ") + taken.first() + QStringLiteral(" » existe déjà : rien n'a été écrit.");
                Q_EMIT statusChanged();
                return;
            }
            const QPointer<ReportWizardModel> self(this);
            m_confirmation->ask(replaceQuestion(taken), [self, options, project, d](bool replace) {
                if (!self)
                    return;
                if (replace) {
                    self->writeReports(options, project, d);
                } else {
                    self->m_exporting = false;
                    Q_EMIT self->statusChanged();
                }
            });
        },
        5000, []() -> std::optional<QStringList> { return std::nullopt; });
}

Confirmation::Question ReportWizardModel::replaceQuestion(const QStringList &names)
{
    Confirmation::Question q;
    if (names.size() == 1) {
        q.title = QStringLiteral("Remplacer « ") + names.first() + QStringLiteral(" » ?");
        q.text = QStringLiteral("Un rapport de ce nom se trouve déjà dans le dossier de la production (écrit en fin "
                                "de déchargement ou par un export précédent). Il sera remplacé par celui-ci.");
    } else {
        q.title = QStringLiteral("Remplacer %1 rapports ?").arg(names.size());
        q.text = QStringLiteral("Ces rapports se trouvent déjà dans le dossier de la production : ")
                 + names.join(QStringLiteral(", ")) + QStringLiteral(". Ils seront remplacés par ceux-ci.");
    }
    q.acceptLabel = QStringLiteral("Remplacer");
    q.cancelLabel = QStringLiteral("Annuler");
    return q;
}

void ReportWizardModel::writeReports(const ReportOptions &options, const Project &project, const ShootDay &day)
{
    m_work.run(
        this, [options, project, day]() { return ReportExporter::exportReports(options, project, day); },
        [this, options, projectID = project.id, dayID = day.id](const WorkResult<QStringList> &result) {
            m_exporting = false;
            if (result.ok()) {
                m_exported = *result.value;
                m_error.reset();
                // The day's report now has the shape the user gave it; the
                // reports the workflow writes of a day keep that shape.
                Project now = m_store->project();
                if (options.scope == ReportScope::day && now.id == projectID
                    && (now.dayReport != options || now.dayReportDay != dayID)) {
                    now.dayReport = options;
                    now.dayReportDay = dayID;
                    m_store->setProject(now);
                }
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
    // The setting is now the newest choice, even when it did not change.
    project.dayReport.reset();
    project.dayReportDay.reset();
    m_store->setProject(project);
    if (m_log)
        m_log->add(LogEntry::Level::info, QStringLiteral("Réglages de rapport enregistrés pour les prochains déchargements."));
}

} // namespace ravesk
