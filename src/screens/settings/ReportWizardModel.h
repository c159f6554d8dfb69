#pragma once

#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/ShootDay.h"
#include "platform/BackgroundWork.h"
#include "reports/PDFReport.h"
#include "workflow/Confirmation.h"

#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ravesk {

class AppLog;
class LibraryStore;

// The state of the report wizard: the options being edited (taken from the
// production's workflow report setting when the wizard opens, stored back
// only on request), the chosen day, the preview, and the result of the last
// export.
//
// The preview is always the PDF report, drawn page by page by the same
// writer and with the same values as the file the export writes. It is laid
// out off the main thread; edits that come while a preview is being made
// (each keystroke of the title or the notes) fold into one new preview of
// the latest options once the user pauses, and a layout no longer wanted
// stops. The layout hands its pages over as it goes: the first page is
// shown as soon as it is laid out, and the page count grows until the
// layout ends on the report's own. A page drawn before that is drawn again
// then, its footer having no count yet. Pages are drawn off the main
// thread one at a time, only those the view shows and a few around them,
// and only those are kept: the rest are drawn again when they come into
// view. A preview is made when the options or the chosen day change, not
// when anything else redraws the wizard. Closing never waits for more than
// a block of the page being drawn and a row of the layout under way; the
// layouts it held are freed off the main thread.
class ReportWizardModel : public QObject
{
    Q_OBJECT

public:
    ReportWizardModel(LibraryStore *store, AppLog *log, QObject *parent = nullptr);
    ~ReportWizardModel() override;

    // Loads the production's report setting and its current day, creates the
    // production's reports folder (a failure is silent), and makes the first
    // preview. Called once, when the wizard is shown.
    void appear();

    const ReportOptions &options() const { return m_options; }
    void setOptions(const ReportOptions &options);
    const std::optional<QUuid> &dayID() const { return m_dayID; }
    void setDayID(const std::optional<QUuid> &id);

    // The chosen day, else the production's current day, else its last day;
    // none without a day.
    std::optional<ShootDay> day() const;
    bool hasDays() const;
    QString projectName() const;

    // The day picker's entries: the production's days, the last first, as
    // "J03 · Mardi 4 Juin · 2 carte(s)".
    struct DayEntry
    {
        QUuid id;
        QString label;
    };
    QList<DayEntry> dayEntries() const;
    static QString dayLabel(const ShootDay &day);

    // The report's days for a scope: the chosen day alone, or every day of
    // the production in date order (equal dates keep their order).
    static QList<ShootDay> reportDays(const Project &project, ReportScope scope, const ShootDay &day);
    // The report the preview draws and the export writes as PDF.
    static PDFReport previewReport(const Project &project, const ReportOptions &options, const ShootDay &day);

    // The production's folder in the station's reports folder, as the
    // "Dossier :" line shows it.
    QString folder() const { return m_folder; }
    static QString titlePlaceholder(ReportScope scope);
    static QString scopeLabel(ReportScope scope);     // "Journée en cours"
    static QString formatLabel(ReportFormat format);  // "PDF + HTML + CSV"
    // "3 pages", "1 page"; empty below 1. "3 pages…" while more are coming.
    enum class Count { final, growing };
    static QString pageCountText(int pages, Count count = Count::final);
    // The count as the preview's header shows it now.
    QString pageCountLabel() const;

    // The preview's pages, from the layout: 0 when there is no day or the
    // report cannot be laid out. While the layout is under way, the pages
    // laid out so far.
    int pageCount() const;
    // Whether pageCount() is the report's, the layout having ended.
    bool pageCountFinal() const { return !m_layout || m_layout->complete; }
    // The size of every page, in points.
    QSizeF pageSize() const;
    // Page `index` as drawn at pixelsPerPoint(); a null image until it has
    // been drawn. A page of an older preview or scale stands in until its
    // new drawing comes.
    QImage page(int index) const;
    // Page `index` scaled to the size the view shows it at (setShownSize),
    // made beside the drawing so that the view only copies it; a null image
    // until then, or when the view has not said its size.
    QImage shownPage(int index) const;
    // Whether page `index` is drawn for the preview and scale on show.
    bool pageReady(int index) const;
    // The pages the view shows (inclusive): they are drawn first, then the
    // pagesAround() pages on either side; any other page is let go.
    void setVisiblePages(int first, int last);
    int firstVisiblePage() const { return m_first; }
    int lastVisiblePage() const { return m_last; }
    static constexpr int pagesAround = 2;
    // The pages held as images now.
    int keptPages() const { return int(m_kept.size()); }

    double pixelsPerPoint() const { return m_pixelsPerPoint; }
    // The view's scale (device pixels for a point); a change draws the
    // pages again.
    void setPixelsPerPoint(double pixelsPerPoint);
    // The size of a page on screen, in device pixels, and the screen's
    // pixel ratio: the pages drawn are scaled to it off the main thread.
    void setShownSize(const QSize &size, double devicePixelRatio);
    // `page` scaled to `size` device pixels as the view would scale it;
    // drawn over `reuse` when it is an image of that size held by no one
    // else (see PDFReport::pageImage).
    static QImage scaledForShow(const QImage &page, const QSize &size, double devicePixelRatio, QImage reuse = {});
    // A layout is under way (its first pages may be shown already).
    bool rendering() const { return m_layoutStop != nullptr; }
    // No edit waits for a preview, none is being laid out, and every page
    // wanted is drawn.
    bool settled() const;
    // Previews laid out since the model was created (tests).
    int renders() const { return m_renders; }
    // The pause after an edit before a preview is made.
    void setRenderDelayMs(int ms) { m_delay.setInterval(ms); }
    static constexpr int renderDelayMs = 120;
    // Called on the drawing thread as each page begins (tests).
    void setPageObserver(std::function<void(int)> observer) { m_pageObserver = std::move(observer); }
    // Called on the laying thread each time the layout has handed pages
    // over, with their count (tests).
    void setLayoutObserver(std::function<void(int)> observer) { m_layoutObserver = std::move(observer); }
    // How often the pages a layout hands over are taken up.
    static constexpr int pullIntervalMs = 20;

    // "Exporter": writes the report files for the options as they stand,
    // off the main thread; nothing without a day or while an export runs.
    // A file of the same name already in the folder (the day report an
    // offload wrote, an earlier export) is replaced only once the user says
    // so: without an answer of "Remplacer" nothing is written.
    void exportReports();
    // Asks before replacing; without one, existing reports are never replaced
    // and the export stops with a message saying which file is in the way.
    void setConfirmation(Confirmation *confirmation) { m_confirmation = confirmation; }
    // The question asked before replacing `names` (file names, at least one).
    static Confirmation::Question replaceQuestion(const QStringList &names);
    bool exporting() const { return m_exporting; }
    bool canExport() const { return day().has_value() && !m_exporting; }
    const std::optional<QString> &error() const { return m_error; }
    const QStringList &exported() const { return m_exported; }
    // "Afficher": the written files in the file manager.
    void revealExported() const;

    // "Enregistrer comme réglage du workflow".
    void saveAsWorkflowSetting();

Q_SIGNALS:
    void optionsChanged();
    void dayChanged();
    // The production's days or name changed (the picker and the header).
    void projectChanged();
    // A new layout: the page count and size may have changed.
    void previewChanged();
    // Page `index` has been drawn.
    void pageDrawn(int index);
    void statusChanged();

private:
    struct Kept
    {
        QImage image;
        QImage shown; // scaled for the view
        int generation = 0;
        double scale = 0;
        bool counted = false; // drawn with the report's page count
    };
    // The newest pages the layout under way has handed over, for the main
    // thread to take.
    struct Handover
    {
        std::mutex mutex;
        std::shared_ptr<const PDFReport::Layout> newest;
    };

    void writeReports(const ReportOptions &options, const Project &project, const ShootDay &day);
    void scheduleRender();
    void render();
    void stopLayout();
    void pull();
    void show(std::shared_ptr<const PDFReport::Layout> layout);
    void keepOnlyWanted();
    // Keeps the images of a page let go for the next pages drawn.
    void recycle(Kept &&gone);
    // A spare image of `size` from `spares`, or a null one.
    static QImage takeSpare(QList<QImage> &spares, const QSize &size);
    void drawNext();
    QList<int> wantedPages() const;
    bool fresh(int index) const;
    bool shownFresh(int index) const;

    LibraryStore *m_store;
    QPointer<AppLog> m_log;
    ReportOptions m_options;
    std::optional<QUuid> m_dayID;
    QString m_folder;
    std::shared_ptr<const PDFReport::Layout> m_layout;
    int m_generation = 0; // of m_layout
    // m_layout is of the layout under way, or of the last one ended; false
    // while an older one stands in.
    bool m_layoutCurrent = false;
    QHash<int, Kept> m_kept;
    // The images of pages let go, drawn over by the next pages: a new
    // image's memory is faulted in as the page's white fills it, which took
    // most of a page's drawing time (and made a closing wizard wait for it).
    QList<QImage> m_spareImages;
    QList<QImage> m_spareShown;
    static constexpr int sparePages = 3;
    int m_first = 0;
    int m_last = 0;
    double m_pixelsPerPoint = 1.0;
    QSize m_shownSize;
    double m_shownRatio = 1.0;
    QTimer m_delay;
    // Raised to stop the layout under way; none when none is.
    std::shared_ptr<std::atomic<bool>> m_layoutStop;
    // Where the layout under way leaves its pages, and the timer that takes
    // them while it runs.
    std::shared_ptr<Handover> m_handover;
    QTimer m_pull;
    bool m_drawing = false;
    int m_renders = 0;
    std::function<void(int)> m_pageObserver;
    std::function<void(int)> m_layoutObserver;
    Confirmation *m_confirmation = nullptr;
    bool m_exporting = false;
    std::optional<QString> m_error;
    QStringList m_exported;
    // Last: stopped and joined first when the model goes. A layout stops
    // within one row of its report and a page within one of its blocks. The
    // preview's layouts and pages yield to the interface (the main thread
    // is never kept waiting for a processor behind them); exports do not.
    BackgroundWork m_work{BackgroundWork::Order::parallel};
    BackgroundWork m_layouts{BackgroundWork::Order::parallel, BackgroundWork::Priority::background};
    BackgroundWork m_pages{BackgroundWork::Order::inOrder, BackgroundWork::Priority::background};
};

} // namespace ravesk
