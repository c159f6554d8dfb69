#pragma once

#include "model/ClipRef.h"
#include "model/IdSet.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class ClipRows;
class ViewClips;
class WorkflowCenter;

// The texts of the main window's bottom line: the clips of the view (or the
// selected ones among them), their size and duration, whether every clip of
// the view has the copies the production requires, the active runs and the
// last save.
struct StatusBarTexts
{
    // review: a card of the view whose verdict is not verified; unsaved:
    // every clip has its copies but the library holding that could not be
    // saved, so nothing is called verified.
    enum class Copies { hidden, under, complete, review, unsaved };

    QString count;    // "10 clips", "2 sur 10 sélectionnés"
    QString size;     // byte count of the counted clips
    QString duration; // "HH:MM:SS" of the counted clips
    Copies copies = Copies::hidden;
    QString copiesText; // "1 sous 2 copies", "Tout est en 2 copies vérifiées", "1 carte à revoir"
    QString activities; // "2 activité(s)"; empty when no run is active
    QString lastSave;   // "Enregistré 14:05:09"; empty before the first save
    bool saveFailed = false; // the last save failed: lastSave says so, in coral

    friend bool operator==(const StatusBarTexts &, const StatusBarTexts &) = default;
};

// Follows the view's clips, the selection, the production's required copies,
// the active runs and the saves, and keeps the status line's texts. Main
// thread only.
class StatusBarModel : public QObject
{
    Q_OBJECT

public:
    StatusBarModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, ViewClips *clips,
                   QObject *parent = nullptr);

    const StatusBarTexts &texts() const { return m_texts; }

    // The rule itself. Selected identifiers of clips outside `refs` are
    // ignored; the copies count always covers the whole of `refs`.
    // `toReview` holds the cards whose verdict is not verified (a copy that
    // failed, stopped or fell short); `saved` is false while the library
    // cannot be saved. `withoutClips` are the cards to review that hold no
    // clip (a copy that failed before any file): no view shows them, so
    // they always count ("Tout est en 2 copies vérifiées" is never said
    // beside them).
    static StatusBarTexts summarize(const ClipRows &refs, const IdSet &selected, int requiredCopies,
                                    int runningCount, const std::optional<QDateTime> &lastSaved,
                                    const QSet<QUuid> &toReview = {}, bool saved = true,
                                    const QSet<QUuid> &withoutClips = {});
    // Its parts: the clip texts (count, size, duration, copies), the active
    // runs and the last save; each is followed on its own signals.
    static void summarizeClips(StatusBarTexts &texts, const ClipRows &refs, const IdSet &selected,
                               int requiredCopies, const QSet<QUuid> &toReview = {}, bool saved = true,
                               const QSet<QUuid> &withoutClips = {});
    static QString activitiesText(int runningCount);
    static QString lastSaveText(const std::optional<QDateTime> &lastSaved);
    // The last save item while saves fail.
    static QString saveFailedText(const std::optional<QDateTime> &lastSaved);
    // The cards of the library whose verdict calls for a look (of them,
    // those without clips, in `withoutClips` when given).
    static QSet<QUuid> cardsToReview(const LibraryStore &store, QSet<QUuid> *withoutClips = nullptr);

Q_SIGNALS:
    void changed();

private:
    void refreshClips();
    void refreshActivity();
    void refreshLastSave();
    void publish(const StatusBarTexts &texts);

    LibraryStore *m_store;
    Navigation *m_nav;
    WorkflowCenter *m_workflows;
    ViewClips *m_clips;
    StatusBarTexts m_texts;
};

} // namespace ravesk
