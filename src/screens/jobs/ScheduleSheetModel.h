#pragma once

#include "model/CardOffload.h"
#include "model/ReportSpec.h"
#include "model/ShootDay.h"
#include "model/TranscodeSpec.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

class CardCopyCounts;

class LibraryStore;
class Navigation;
class WorkflowCenter;

// The schedule-tasks sheet's choices for one presentation: the ticked cards
// of the current production and the tasks each will get (re-reading the
// copies, one extra copy, proxy outputs, reports), and "Lancer", which hands
// each ticked card to the workflow center in day and card order. Nothing is
// written to the library by the sheet. Main thread.
class ScheduleSheetModel : public QObject
{
    Q_OBJECT

public:
    ScheduleSheetModel(LibraryStore &store, WorkflowCenter &center, Navigation &nav, QObject *parent = nullptr);

    LibraryStore &store() const { return m_store; }

    struct Entry
    {
        ShootDay day;
        CardOffload card;
    };
    // Every card of the current production, day by day, in stored order.
    QList<Entry> allCards() const;

    // Ticking.
    const QSet<QUuid> &cards() const { return m_cards; }
    bool isTicked(const QUuid &cardID) const { return m_cards.contains(cardID); }
    void toggle(const QUuid &cardID);
    // "Aucune" when as many cards are ticked as listed, else "Toutes".
    QString allButtonTitle() const;
    void toggleAll();
    // The card the library shows is ticked when the sheet appears.
    void appeared();

    // A card's row.
    static QString firstLine(const CardOffload &card);                    // "A001 · CARD_A"
    // "2025-03-04_J01 · 2 copie(s) · Vérifiée": the copies the card has by
    // the rule, taken from `counts` when given.
    static QString secondLine(const ShootDay &day, const CardOffload &card, CardCopyCounts *counts = nullptr);

    // Tasks.
    bool reverify() const { return m_reverify; }
    void setReverify(bool on);
    const std::optional<QString> &copyTo() const { return m_copyTo; }
    bool copyToOn() const { return m_copyTo.has_value(); }
    // On: the production's first destination (empty without one); off: none.
    void setCopyToOn(bool on);
    void setCopyTo(const QString &path);
    // Opens the folder picker; a cancelled picker changes nothing.
    void chooseCopyFolder();
    struct PickerItem
    {
        QString title;
        QString path;
    };
    // The extra copy's choices: each destination (label, else its folder's
    // name), then the chosen folder when it is none of them.
    QList<PickerItem> copyToItems() const;

    const QList<TranscodeSpec> &transcodes() const { return m_transcodes; }
    void addTranscode();
    void setTranscode(const TranscodeSpec &spec); // by id
    void removeTranscode(const QUuid &id);
    const QList<ReportSpec> &reports() const { return m_reports; }
    void addReport();
    void setReport(const ReportSpec &spec); // by id
    void removeReport(const QUuid &id);

    // Tasks each card gets. The extra copy counts only once a folder is
    // chosen: without one nothing would be copied.
    int taskCount() const;
    QString footerText() const;
    bool canLaunch() const;
    // Schedules every ticked card that is listed, in day and card order,
    // then shows the jobs screen.
    void launch();

    static QString title() { return QStringLiteral("Programmer des tâches"); }
    static QString subtitle()
    {
        return QStringLiteral("Sur des cartes déjà déchargées · lancées ensemble, réparties selon les disques et le "
                              "processeur");
    }

Q_SIGNALS:
    // The ticks, the tasks or the listed cards changed.
    void changed();

private:
    LibraryStore &m_store;
    WorkflowCenter &m_center;
    Navigation &m_nav;
    QSet<QUuid> m_cards;
    bool m_reverify = false;
    std::optional<QString> m_copyTo;
    QList<TranscodeSpec> m_transcodes;
    QList<ReportSpec> m_reports;
};

} // namespace ravesk
