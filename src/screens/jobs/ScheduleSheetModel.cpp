/*
 * Holds the ticked card ids and one set of tasks shared by all of them, and derives the sheet's
 * texts and choices from these and the library. Changes go through the setters, which emit changed
 * so the view can read everything again; signals from the library store are passed on as the same
 * signal. Cards are not cached: each listing is read afresh from the store. launch() combines the
 * two halves, sending the whole task set to the workflow center once per ticked card.
 */
#include "screens/jobs/ScheduleSheetModel.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "screens/jobs/JobsTables.h"
#include "workflow/WorkflowCenter.h"

#include <QFileInfo>
#include <QUrl>

namespace ravesk {

namespace {

// Trailing slashes are dropped first, because fileName() is empty for a path ending in one:
// "/Volumes/A/" gives "A". The root stays "/", has no file name and is returned whole.
QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = QFileInfo(p).fileName();
    return name.isEmpty() ? p : name;
}

} // namespace

// The store, center and navigation are kept as references and must outlive the model.
ScheduleSheetModel::ScheduleSheetModel(LibraryStore &store, WorkflowCenter &center, Navigation &nav, QObject *parent)
    : QObject(parent), m_store(store), m_center(center), m_nav(nav)
{
    // The list follows the library while the sheet is open.
    connect(&m_store, &LibraryStore::libraryChanged, this, &ScheduleSheetModel::changed);
    connect(&m_store, &LibraryStore::projectChanged, this, &ScheduleSheetModel::changed);
    connect(&m_store, &LibraryStore::cardChanged, this, &ScheduleSheetModel::changed);
}

// Each entry copies its day and card, so a list already returned is unaffected by later library
// changes.
QList<ScheduleSheetModel::Entry> ScheduleSheetModel::allCards() const
{
    QList<Entry> out;
    const Project p = m_store.project();
    for (const ShootDay &d : p.days)
        for (const CardOffload &c : d.cards)
            out.append({d, c});
    return out;
}

void ScheduleSheetModel::toggle(const QUuid &cardID)
{
    // remove() returns false when the id was not there, which is the case where it has to be
    // added.
    if (!m_cards.remove(cardID))
        m_cards.insert(cardID);
    Q_EMIT changed();
}

QString ScheduleSheetModel::allButtonTitle() const
{
    return m_cards.size() == allCards().size() ? QStringLiteral("Aucune") : QStringLiteral("Toutes");
}

// Compares counts, as the button's title does: with 2 of 5 cards ticked the first press ticks all
// 5, the next one clears them.
void ScheduleSheetModel::toggleAll()
{
    const QList<Entry> all = allCards();
    if (m_cards.size() == all.size()) {
        m_cards.clear();
    } else {
        m_cards.clear();
        for (const Entry &e : all)
            m_cards.insert(e.card.id);
    }
    Q_EMIT changed();
}

// Earlier ticks are dropped even when the library shows something other than a single card; the
// sheet then opens with none.
void ScheduleSheetModel::appeared()
{
    const LibraryScope &scope = m_nav.scope();
    m_cards.clear();
    if (scope.kind() == LibraryScope::Kind::card)
        m_cards.insert(scope.cardID());
    Q_EMIT changed();
}

QString ScheduleSheetModel::firstLine(const CardOffload &card)
{
    return card.roll + QStringLiteral(" · ") + card.volumeName;
}

// The sheet uses this text in its rebuild key, so whatever is added here also decides when rows
// are recreated.
QString ScheduleSheetModel::secondLine(const ShootDay &day, const CardOffload &card, CardCopyCounts *counts)
{
    return LibraryStore::dayTitle(day) + QStringLiteral(" · ")
           + QString::number(counts ? counts->of(card) : card.copies())
           + QStringLiteral(" copie(s) · ") + JobsTables::cardStatusText(card.status);
}

void ScheduleSheetModel::setReverify(bool on)
{
    // Staying silent on an unchanged value keeps the check box and the model from signalling each
    // other in circles.
    if (m_reverify == on)
        return;
    m_reverify = on;
    Q_EMIT changed();
}

void ScheduleSheetModel::setCopyToOn(bool on)
{
    if (on == m_copyTo.has_value())
        return;
    if (on) {
        const Project p = m_store.project();
        // An empty string means on with no folder chosen yet, which differs from no value, meaning
        // off. Switching off forgets the path, so switching on again starts from the first
        // destination.
        m_copyTo = p.destinations.isEmpty() ? QString() : p.destinations.first().path;
    } else {
        m_copyTo.reset();
    }
    Q_EMIT changed();
}

void ScheduleSheetModel::setCopyTo(const QString &path)
{
    m_copyTo = path;
    Q_EMIT changed();
}

void ScheduleSheetModel::chooseCopyFolder()
{
    if (const std::optional<QString> folder = Pick::folder(QStringLiteral("Disque de la copie supplémentaire")))
        setCopyTo(*folder);
}

QList<ScheduleSheetModel::PickerItem> ScheduleSheetModel::copyToItems() const
{
    QList<PickerItem> out;
    const Project p = m_store.project();
    bool known = false;
    for (const DestinationConfig &d : p.destinations) {
        out.append({d.label.isEmpty() ? lastComponent(d.path) : d.label, d.path});
        known = known || (m_copyTo && *m_copyTo == d.path);
    }
    // Paths are compared as plain strings. A folder that matches no destination is added last, so
    // the picker can still show it as selected.
    if (m_copyTo && !m_copyTo->isEmpty() && !known)
        out.append({lastComponent(*m_copyTo), *m_copyTo});
    return out;
}

void ScheduleSheetModel::addTranscode()
{
    m_transcodes.append(TranscodeSpec{});
    Q_EMIT changed();
}

// An id that is no longer listed changes no spec, though changed is still emitted.
void ScheduleSheetModel::setTranscode(const TranscodeSpec &spec)
{
    for (TranscodeSpec &s : m_transcodes)
        if (s.id == spec.id)
            s = spec;
    Q_EMIT changed();
}

void ScheduleSheetModel::removeTranscode(const QUuid &id)
{
    m_transcodes.removeIf([&](const TranscodeSpec &s) { return s.id == id; });
    Q_EMIT changed();
}

void ScheduleSheetModel::addReport()
{
    m_reports.append(ReportSpec{});
    Q_EMIT changed();
}

void ScheduleSheetModel::setReport(const ReportSpec &spec)
{
    for (ReportSpec &s : m_reports)
        if (s.id == spec.id)
            s = spec;
    Q_EMIT changed();
}

void ScheduleSheetModel::removeReport(const QUuid &id)
{
    m_reports.removeIf([&](const ReportSpec &s) { return s.id == id; });
    Q_EMIT changed();
}

// Re-reading, a copy with a folder, two proxies and one report make 1 + 1 + 2 + 1 = 5. The number
// is per card, not the total over the ticked cards.
int ScheduleSheetModel::taskCount() const
{
    return (m_reverify ? 1 : 0) + (m_copyTo && !m_copyTo->isEmpty() ? 1 : 0) + int(m_transcodes.size())
           + int(m_reports.size());
}

QString ScheduleSheetModel::footerText() const
{
    if (m_cards.isEmpty())
        return QStringLiteral("Choisissez des cartes");
    return QString::number(m_cards.size()) + QStringLiteral(" carte(s) · ") + QString::number(taskCount())
           + QStringLiteral(" tâche(s) chacune");
}

bool ScheduleSheetModel::canLaunch() const
{
    return !m_cards.isEmpty() && taskCount() > 0;
}

void ScheduleSheetModel::launch()
{
    // An empty path is passed on as no copy, in line with taskCount().
    const std::optional<QUrl> copyTo = m_copyTo && !m_copyTo->isEmpty()
                                           ? std::optional<QUrl>(QUrl::fromLocalFile(*m_copyTo))
                                           : std::nullopt;
    // Goes through the listing and not the set of ticks, since a QSet has no dependable order.
    for (const Entry &e : allCards())
        if (m_cards.contains(e.card.id))
            m_center.schedule(e.card.id, m_reverify, copyTo, m_transcodes, m_reports);
    m_nav.setMainView(MainView::jobs);
}

} // namespace ravesk
