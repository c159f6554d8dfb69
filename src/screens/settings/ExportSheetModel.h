#pragma once

#include "model/ClipRef.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "platform/BackgroundWork.h"
#include "reports/ExportFormat.h"
#include "reports/ExportItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace ravesk {

class AppLog;
class LibraryStore;
class Navigation;

// The state of the metadata export sheet: the chosen format (kept in the
// station's preferences under "exportFormat"), which clips go out, the
// preview of the format's text and the result of the last export.
//
// The clips follow the library and the browser: any change of either
// rebuilds the items, the preview and what the sheet shows.
class ExportSheetModel : public QObject
{
    Q_OBJECT

public:
    ExportSheetModel(LibraryStore *store, Navigation *nav, AppLog *log, QObject *parent = nullptr);
    ~ExportSheetModel() override;

    // The stored format; a value that names no format counts as ALE.
    ExportFormat format() const;
    void setFormat(ExportFormat format);

    bool useSelection() const { return m_useSelection; }
    void setUseSelection(bool on);
    bool onlyCircled() const { return m_onlyCircled; }
    void setOnlyCircled(bool on);
    // "Toute la journée": every clip of the day of the view (the current day
    // when the view is no day's), whatever the selection, the view or the
    // search.
    bool wholeDay() const { return m_wholeDay; }
    void setWholeDay(bool on);
    // The day "Toute la journée" takes; none without a day.
    std::optional<ShootDay> day() const;
    // "Toute la journée · J03 · mardi 4 mars"; empty without a day.
    QString dayLabel() const;

    // What the exported clips are, as the sheet says it and as the proposed
    // file name carries it.
    struct Scope
    {
        QString phrase;  // "la sélection (2 clips)", "le dossier intelligent « Cerclées » · recherche « a0 »"
        QString tag;     // "selection", "Cerclees_recherche-a0", "J03": the file name's middle
        QDateTime date;  // the date of the file name: the day's for a day, a camera or a card, else now
    };
    Scope scope() const;
    // "Exportés : " and the scope's phrase.
    QString scopeText() const;

    // The clips exported, in export order, and their items (clips whose card
    // is gone are left out).
    QList<ClipRef> refs() const;
    const QList<ExportItem> &items() const { return m_items; }
    // The format's text for the first items, cut to its first characters.
    QString previewText() const { return m_preview; }

    // "Sélection seulement (3)" or "Sélection (vide : vue courante)".
    QString selectionLabel() const;
    // "Aperçu · 12 clip(s)".
    QString previewHeader() const;
    // The clips the chosen format cannot link to a verified copy, said in
    // one line (MetadataExporter::unlinkedText); after an export, what it
    // found on the disk. Empty when every clip is linked.
    QString unlinkedNotice() const { return m_unlinked; }
    // The clips the chosen format writes one frame long, their duration not
    // being known (MetadataExporter::withoutDurationText); empty when none.
    QString durationNotice() const { return m_noDuration; }

    // The rules, without a store.
    static QString title(ExportFormat format);
    static QString description(ExportFormat format);
    // "ale", …; empty for the per-clip CDL files, which go into a folder.
    static QString fileExtension(ExportFormat format);
    // Stable, ascending on (recorded date, file name): undated clips first,
    // names compared by code point after canonical composition.
    static void sortForExport(QList<ClipRef> &refs);
    static bool exportsBefore(const ClipRef &a, const ClipRef &b);
    static QString preview(ExportFormat format, const QList<ExportItem> &items, const Project &project);
    // The first `count` user-perceived characters of `text`.
    static QString firstCharacters(const QString &text, int count);
    // The save panel's proposed name: "<production>_<tag>_<yyyy-MM-dd>.<ext>",
    // the scope's tag and date, with any "/" of the production's name written
    // "-" (a panel would take it for a folder).
    static QString proposedFileName(const QString &projectName, const Scope &scope, ExportFormat format);
    // `text` as a piece of a file name: letters and digits kept (accents
    // too), every other run of characters one "-", none at either end.
    static QString fileNamePiece(const QString &text);
    // Items whose look carries primaries a CDL cannot hold.
    static int primariesCount(const QList<ExportItem> &items);
    static constexpr int previewItems = 12;
    static constexpr int previewCharacters = 6000;

    // "Exporter…": makes the reports folder and asks where to write, then
    // writes off the main thread; nothing without items, when the user
    // cancels, or while writing. A reports folder whose disk has not
    // answered within `folderTimeoutMs` is an error, and no panel opens.
    void exportItems();
    static constexpr int folderTimeoutMs = 3000;
    bool exporting() const { return m_exporting; }
    bool canExport() const { return !m_items.isEmpty() && !m_exporting; }
    const std::optional<QString> &error() const { return m_error; }
    const QStringList &written() const { return m_written; }
    void revealWritten() const;

Q_SIGNALS:
    // The format, the toggles, the clips or the preview changed.
    void changed();
    void statusChanged();

private:
    void rebuild();
    // The browser's selected clips that are in the library.
    QList<ClipRef> selectedRefs() const;
    void write(const std::optional<QString> &destination);

    LibraryStore *m_store;
    Navigation *m_nav;
    QPointer<AppLog> m_log;
    bool m_useSelection = true;
    bool m_onlyCircled = false;
    bool m_wholeDay = false;
    QList<ExportItem> m_items;
    QString m_preview;
    QString m_unlinked;
    QString m_noDuration;
    bool m_exporting = false;
    std::optional<QString> m_error;
    QStringList m_written;
    BackgroundWork m_work;
};

} // namespace ravesk
