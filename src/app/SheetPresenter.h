#pragma once

#include "model/Project.h"

#include <QList>
#include <QObject>

#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;

// The sheets of the main window, in the order the window attaches them.
enum class Sheet { offload, report, schedule, project, exportMetadata, verify, journal, quickEntry, deleteProduction, removeCard };

// Turns the navigation's sheet flags into the one sheet the main window shows.
//
// A window shows one sheet at a time. A flag raised while another sheet is
// open is not lost: its sheet waits, in the order the flags were raised, and
// opens when the open one closes, if its flag is still up. That is how the
// offload sheet of a card armed while the production settings are open comes
// up as soon as they close. Lowering a waiting flag withdraws its sheet;
// lowering the open sheet's flag asks the window to close it.
//
// The production deletion counts as a sheet: it is wanted while the
// navigation's deletion request names a production of the library; a request
// that names none presents nothing and stays set. The same request names a
// card whose record is to leave the library: the card's removal is wanted
// while it names a card of the library. Main thread only.
class SheetPresenter : public QObject
{
    Q_OBJECT

public:
    SheetPresenter(Navigation *nav, LibraryStore *store, QObject *parent = nullptr);

    std::optional<Sheet> current() const { return m_current; }
    const QList<Sheet> &waiting() const { return m_waiting; }
    // The production the deletion sheet is for, while its request names one.
    std::optional<Project> deletionTarget() const;
    // The card the removal sheet is for, while its request names one.
    std::optional<CardOffload> removalTarget() const;

    // Until start(), every raised flag waits: the window holds its sheets
    // while it is not on screen yet (a sheet opened then would lie under it).
    void holdUntilStarted() { m_held = true; }
    // Opens the first sheet whose flag was up before the window was built,
    // or raised while it held them; called once the window listens.
    void start()
    {
        m_held = false;
        presentNext();
    }

    // Whether the navigation currently wants that sheet.
    bool wanted(Sheet sheet) const;

    // The window's sheet has closed (by its own button or the system's):
    // its flag goes down and the next waiting sheet opens.
    void closed(Sheet sheet);

    static QList<Sheet> allSheets();

Q_SIGNALS:
    // The window opens this sheet.
    void presentRequested(Sheet sheet);
    // The open sheet's flag went down elsewhere: the window closes it.
    void dismissRequested(Sheet sheet);

private:
    void follow(Sheet sheet);
    void lower(Sheet sheet);
    void presentNext();

    Navigation *m_nav;
    LibraryStore *m_store;
    std::optional<Sheet> m_current;
    QList<Sheet> m_waiting;
    bool m_held = false;
};

} // namespace ravesk

Q_DECLARE_METATYPE(ravesk::Sheet)
