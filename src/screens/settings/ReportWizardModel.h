#pragma once

#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/ShootDay.h"
#include "platform/BackgroundWork.h"
#include "reports/PDFReport.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace ravesk {

class AppLog;
class LibraryStore;

// The state of the report wizard: the options being edited (taken from the
// production's workflow report setting when the wizard opens, stored back
// only on request), the chosen day, the pages of the preview, and the result
// of the last export.
//
// The preview is always the PDF report, drawn page by page by the same
// writer and with the same values as the file the export writes. It is laid
// out and painted off the main thread; edits that come while a preview is
// being made (each keystroke of the title or the notes) fold into one new
// preview of the latest options once the user pauses. A preview is made when
// the options or the chosen day change, not when anything else redraws the
// wizard.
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
    // "3 pages", "1 page"; empty below 1.
    static QString pageCountText(int pages);

    // The preview: its pages drawn at pixelsPerPoint(), none when there is no
    // day or the report cannot be drawn.
    const QList<QImage> &pages() const { return m_pages; }
    int pageCount() const { return int(m_pages.size()); }
    double pixelsPerPoint() const { return m_pixelsPerPoint; }
    // The view's scale (device pixels for a point); a change makes a preview.
    void setPixelsPerPoint(double pixelsPerPoint);
    bool rendering() const { return m_inFlight; }
    // No edit waits for a preview and none is being made.
    bool settled() const { return !m_inFlight && !m_delay.isActive(); }
    // Previews made since the model was created (tests).
    int renders() const { return m_renders; }
    // The pause after an edit before a preview is made.
    void setRenderDelayMs(int ms) { m_delay.setInterval(ms); }
    static constexpr int renderDelayMs = 120;

    // "Exporter": writes the report files for the options as they stand,
    // off the main thread; nothing without a day or while an export runs.
    void exportReports();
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
    void previewChanged();
    void statusChanged();

private:
    void scheduleRender();
    void render();

    LibraryStore *m_store;
    QPointer<AppLog> m_log;
    ReportOptions m_options;
    std::optional<QUuid> m_dayID;
    QString m_folder;
    QList<QImage> m_pages;
    double m_pixelsPerPoint = 1.0;
    QTimer m_delay;
    bool m_inFlight = false;
    bool m_again = false;
    int m_renders = 0;
    bool m_exporting = false;
    std::optional<QString> m_error;
    QStringList m_exported;
    // Last: stopped and joined first when the model goes.
    BackgroundWork m_work{BackgroundWork::Order::parallel};
};

} // namespace ravesk
