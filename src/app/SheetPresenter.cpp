#include "app/SheetPresenter.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"

namespace ravesk {

namespace {

struct Flag
{
    Sheet sheet;
    bool (Navigation::*get)() const;
    void (Navigation::*set)(bool);
    void (Navigation::*signal)();
};

const Flag flags[] = {
    {Sheet::offload, &Navigation::offloadShown, &Navigation::setOffloadShown, &Navigation::offloadShownChanged},
    {Sheet::report, &Navigation::reportShown, &Navigation::setReportShown, &Navigation::reportShownChanged},
    {Sheet::schedule, &Navigation::scheduleShown, &Navigation::setScheduleShown, &Navigation::scheduleShownChanged},
    {Sheet::project, &Navigation::projectShown, &Navigation::setProjectShown, &Navigation::projectShownChanged},
    {Sheet::exportMetadata, &Navigation::exportShown, &Navigation::setExportShown, &Navigation::exportShownChanged},
    {Sheet::verify, &Navigation::verifyShown, &Navigation::setVerifyShown, &Navigation::verifyShownChanged},
    {Sheet::journal, &Navigation::journalShown, &Navigation::setJournalShown, &Navigation::journalShownChanged},
    {Sheet::quickEntry, &Navigation::quickEntryShown, &Navigation::setQuickEntryShown,
     &Navigation::quickEntryShownChanged},
};

const Flag *flagOf(Sheet sheet)
{
    for (const Flag &f : flags)
        if (f.sheet == sheet)
            return &f;
    return nullptr;
}

} // namespace

SheetPresenter::SheetPresenter(Navigation *nav, LibraryStore *store, QObject *parent)
    : QObject(parent), m_nav(nav), m_store(store)
{
    for (const Flag &f : flags)
        connect(nav, f.signal, this, [this, sheet = f.sheet] { follow(sheet); });
    // One request names what is to leave the library, a production or a
    // card: each sheet is wanted while it names one of its kind.
    connect(nav, &Navigation::deleteRequestChanged, this, [this] {
        follow(Sheet::deleteProduction);
        follow(Sheet::removeCard);
    });
    // A production added or removed can make a pending deletion request
    // present (or stop naming anything); so can a card for its removal.
    auto recheck = [this] {
        if (m_nav->deleteRequest()) {
            follow(Sheet::deleteProduction);
            follow(Sheet::removeCard);
        }
    };
    connect(store, &LibraryStore::libraryChanged, this, recheck);
    connect(store, &LibraryStore::projectChanged, this, recheck);
    // Flags raised before the window existed wait in the window's order.
    for (Sheet sheet : allSheets())
        if (wanted(sheet))
            m_waiting.append(sheet);
}

QList<Sheet> SheetPresenter::allSheets()
{
    QList<Sheet> all;
    for (const Flag &f : flags)
        all.append(f.sheet);
    all.append(Sheet::deleteProduction);
    all.append(Sheet::removeCard);
    return all;
}

std::optional<CardOffload> SheetPresenter::removalTarget() const
{
    const std::optional<QUuid> &id = m_nav->deleteRequest();
    return id ? m_store->card(*id) : std::nullopt;
}

std::optional<Project> SheetPresenter::deletionTarget() const
{
    const std::optional<QUuid> &id = m_nav->deleteRequest();
    if (!id)
        return std::nullopt;
    for (const Project &p : m_store->library().projects)
        if (p.id == *id)
            return p;
    return std::nullopt;
}

bool SheetPresenter::wanted(Sheet sheet) const
{
    if (sheet == Sheet::deleteProduction)
        return deletionTarget().has_value();
    if (sheet == Sheet::removeCard)
        return removalTarget().has_value();
    return (m_nav->*flagOf(sheet)->get)();
}

void SheetPresenter::follow(Sheet sheet)
{
    if (wanted(sheet)) {
        if (m_current == sheet || m_waiting.contains(sheet))
            return;
        m_waiting.append(sheet);
        if (!m_current)
            presentNext();
        return;
    }
    m_waiting.removeAll(sheet);
    if (m_current == sheet) {
        m_current.reset();
        Q_EMIT dismissRequested(sheet);
        // The production on show left the library (the deletion went
        // through): its request goes with its sheet.
        if ((sheet == Sheet::deleteProduction || sheet == Sheet::removeCard) && m_nav->deleteRequest())
            m_nav->setDeleteRequest(std::nullopt);
        presentNext();
    }
}

void SheetPresenter::closed(Sheet sheet)
{
    if (m_current == sheet) {
        // Told before the flag goes down, so no dismissal is asked of a
        // sheet that is already closing.
        m_current.reset();
        lower(sheet);
        presentNext();
        return;
    }
    lower(sheet);
}

void SheetPresenter::lower(Sheet sheet)
{
    if (sheet == Sheet::deleteProduction || sheet == Sheet::removeCard)
        m_nav->setDeleteRequest(std::nullopt);
    else
        (m_nav->*flagOf(sheet)->set)(false);
}

void SheetPresenter::presentNext()
{
    if (m_held)
        return;
    while (!m_current && !m_waiting.isEmpty()) {
        const Sheet next = m_waiting.takeFirst();
        if (!wanted(next))
            continue;
        m_current = next;
        Q_EMIT presentRequested(next);
    }
}

} // namespace ravesk
