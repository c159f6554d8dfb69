/*
 * Turns the view's clips, the selection, the cards, the runs and the saves into texts ready to
 * display. The constructor computes the whole set with summarize(); afterwards each signal
 * recomputes its own part, and changed() is emitted only when a text or state really differs. Both
 * paths go through summarizeClips(), so the first texts and the later ones obey the same rule. The
 * static functions read no member and depend on their arguments alone.
 */
#include "app/StatusBarModel.h"

#include "app/RunActivity.h"
#include "app/ViewClips.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "workflow/WorkflowCenter.h"

namespace ravesk {

StatusBarModel::StatusBarModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, ViewClips *clips,
                               QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav), m_workflows(workflows), m_clips(clips)
{
    // The view's clips already follow the library; the required copies are
    // read again with them. A run's progress changes only the activity text.
    connect(clips, &ViewClips::refsChanged, this, &StatusBarModel::refreshClips);
    connect(nav, &Navigation::selectedClipIDsChanged, this, &StatusBarModel::refreshClips);
    connect(store, &LibraryStore::lastSavedChanged, this, &StatusBarModel::refreshLastSave);
    // A card's verdict and the state of the saves change what the copies say.
    connect(store, &LibraryStore::cardChanged, this, &StatusBarModel::refreshClips);
    connect(store, &LibraryStore::projectChanged, this, &StatusBarModel::refreshClips);
    connect(store, &LibraryStore::libraryChanged, this, &StatusBarModel::refreshClips);
    // A failed save alters two parts at once: the copies may no longer be called verified, and the
    // last save item turns into a failure text.
    connect(store, &LibraryStore::saveFailureChanged, this, [this] {
        refreshClips();
        refreshLastSave();
    });
    followRunActivity(workflows, this, [this] { refreshActivity(); });
    QSet<QUuid> withoutClips;
    const QSet<QUuid> toReview = cardsToReview(*store, &withoutClips);
    // Stored directly, without publish(): nothing can be connected to changed() while the object
    // is still being built.
    m_texts = summarize(clips->rows(), nav->selectedClipIDs(), store->project().requiredCopies,
                        workflows->runningCount(), store->lastSaved(), toReview, !store->saveFailure(), withoutClips);
}

// Looks at all the cards of the store, not just those of the view. An identifier put in
// `withoutClips` is also in the returned set, and what the caller's set already held is kept.
QSet<QUuid> StatusBarModel::cardsToReview(const LibraryStore &store, QSet<QUuid> *withoutClips)
{
    // A card is to review unless it is still copying or safe to format.
    QSet<QUuid> ids;
    const int required = store.project().requiredCopies;
    for (const CardOffload &card : store.allCards())
        if (card.status != CardStatus::running && !card.readyToFormat(required)) {
            ids.insert(card.id);
            if (withoutClips && card.clips.isEmpty())
                withoutClips->insert(card.id);
        }
    return ids;
}

void StatusBarModel::publish(const StatusBarTexts &texts)
{
    // Callers pass an edited copy. Editing m_texts in place before calling would make both sides
    // equal, and the signal would be lost.
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

void StatusBarModel::refreshClips()
{
    // Starts from the current texts, so the activity and last save fields, which summarizeClips()
    // leaves alone, keep their values.
    StatusBarTexts texts = m_texts;
    QSet<QUuid> withoutClips;
    const QSet<QUuid> toReview = cardsToReview(*m_store, &withoutClips);
    summarizeClips(texts, m_clips->rows(), m_nav->selectedClipIDs(), m_store->project().requiredCopies, toReview,
                   !m_store->saveFailure(), withoutClips);
    publish(texts);
}

void StatusBarModel::refreshActivity()
{
    const QString activities = activitiesText(m_workflows->runningCount());
    // Progress that leaves the number of runs unchanged gives the same text and stops here,
    // without a repaint of the bar.
    if (activities == m_texts.activities)
        return;
    m_texts.activities = activities;
    Q_EMIT changed();
}

void StatusBarModel::refreshLastSave()
{
    StatusBarTexts texts = m_texts;
    texts.saveFailed = m_store->saveFailure().has_value();
    // With a failure, the time of the last save is still shown, as the moment since which the
    // library is not saved.
    texts.lastSave = texts.saveFailed ? saveFailedText(m_store->lastSaved()) : lastSaveText(m_store->lastSaved());
    publish(texts);
}

StatusBarTexts StatusBarModel::summarize(const ClipRows &refs, const IdSet &selected, int requiredCopies,
                                         int runningCount, const std::optional<QDateTime> &lastSaved,
                                         const QSet<QUuid> &toReview, bool saved, const QSet<QUuid> &withoutClips)
{
    StatusBarTexts t;
    summarizeClips(t, refs, selected, requiredCopies, toReview, saved, withoutClips);
    t.activities = activitiesText(runningCount);
    t.saveFailed = !saved;
    // `saved` is used twice: here for the save item, and in summarizeClips() to refuse the
    // verified wording.
    t.lastSave = saved ? lastSaveText(lastSaved) : saveFailedText(lastSaved);
    return t;
}

void StatusBarModel::summarizeClips(StatusBarTexts &t, const ClipRows &refs, const IdSet &selected,
                                    int requiredCopies, const QSet<QUuid> &toReview, bool saved,
                                    const QSet<QUuid> &withoutClips)
{
    // Counted in a pass of its own, because the totals below must know beforehand whether a
    // selection applies. When the selected clips are all outside the view the count stays 0, and
    // the totals cover the whole view.
    qsizetype selectedCount = 0;
    if (!selected.isEmpty())
        for (const ClipItem &ref : refs)
            if (selected.contains(ref.id()))
                ++selectedCount;

    qint64 bytes = 0;
    double seconds = 0;
    int under = 0;
    // A set, so a card with 40 clips in the view counts once. Starting from `withoutClips` lets
    // cards that no row could lead to be counted as well.
    QSet<QUuid> reviewed = withoutClips; // the view's cards to review, and those no view shows
    for (const ClipItem &ref : refs) {
        if (ref.clip->verifiedCopies < requiredCopies)
            ++under;
        if (toReview.contains(ref.cardID))
            reviewed.insert(ref.cardID);
        // Has to come after the two checks above, which cover the whole view. With 2 clips
        // selected out of 10, size and duration add up those 2, while the clips short of copies
        // are still counted among all 10.
        if (selectedCount > 0 && !selected.contains(ref.id()))
            continue;
        bytes += ref.clip->size;
        // A clip whose duration is unknown adds nothing to the total but still counts as a clip.
        seconds += ref.clip->duration.value_or(0);
    }

    if (selectedCount > 0)
        t.count = QString::number(selectedCount) + QStringLiteral(" sur ") + QString::number(refs.size())
                  + QStringLiteral(" sélectionnés");
    else
        t.count = QString::number(refs.size()) + QStringLiteral(" clips");
    t.size = Fmt::byteCount(bytes);
    t.duration = Fmt::hms(seconds);
    // Reset first, since refreshClips() passes in the previous texts: an empty view with no card
    // to review takes none of the branches below and would keep the old verdict.
    t.copies = StatusBarTexts::Copies::hidden;
    t.copiesText.clear();
    const QString underText = QString::number(under) + QStringLiteral(" sous ") + QString::number(requiredCopies)
                              + QStringLiteral(" copies");
    // The order sets the priority: a card to review, then missing copies, then a failed save, and
    // only then the verified text. One card to review and 3 clips short of 2 copies give "1 carte
    // à revoir · 3 sous 2 copies", in the review state.
    if (!reviewed.isEmpty()) {
        t.copies = StatusBarTexts::Copies::review;
        t.copiesText = QString::number(reviewed.size())
                       + (reviewed.size() == 1 ? QStringLiteral(" carte à revoir") : QStringLiteral(" cartes à revoir"));
        if (under > 0)
            t.copiesText += QStringLiteral(" · ") + underText;
    } else if (under > 0) {
        t.copies = StatusBarTexts::Copies::under;
        t.copiesText = underText;
    } else if (!refs.isEmpty() && !saved) {
        t.copies = StatusBarTexts::Copies::unsaved;
        t.copiesText = QStringLiteral("Copies non enregistrées dans la bibliothèque");
    } else if (!refs.isEmpty()) {
        t.copies = StatusBarTexts::Copies::complete;
        t.copiesText = QStringLiteral("Tout est en ") + QString::number(requiredCopies)
                       + QStringLiteral(" copies vérifiées");
    }
}

QString StatusBarModel::activitiesText(int runningCount)
{
    return runningCount > 0 ? QString::number(runningCount) + QStringLiteral(" activité(s)") : QString();
}

QString StatusBarModel::saveFailedText(const std::optional<QDateTime> &lastSaved)
{
    QString text = QStringLiteral("Bibliothèque non enregistrée");
    // Without any earlier save there is no time to give, and the sentence ends before "depuis".
    if (lastSaved)
        text += QStringLiteral(" depuis ") + Fmt::clock(*lastSaved);
    return text;
}

QString StatusBarModel::lastSaveText(const std::optional<QDateTime> &lastSaved)
{
    return lastSaved ? QStringLiteral("Enregistré ") + Fmt::clock(*lastSaved) : QString();
}

} // namespace ravesk
