#pragma once

// Shared by the offload sheet's tests: the production the sheet works on,
// the cards that mount, and the whole application around them.

#include "../workflow/WorkflowFixture.h"
#include "WholeApp.h"

#include "app/MainWindow.h"
#include "app/RootView.h"
#include "model/LibraryStore.h"
#include "platform/FakeVolumeBackend.h"
#include "screens/offload/OffloadSheet.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <functional>

namespace ravesk::test {

inline void changeProduction(LibraryStore &store, const std::function<void(Project &)> &change)
{
    Project p = store.project();
    change(p);
    store.setProject(p);
}

// "Film": two copies required, the automatic start after `delay` seconds, and
// two destinations, "RAID" and "Navette", folders of `disks`.
inline void filmProduction(LibraryStore &store, CardTree &disks, int delay)
{
    changeProduction(store, [&](Project &p) {
        p.name = QStringLiteral("Film");
        p.requiredCopies = 2;
        p.autoStart = true;
        p.autoStartDelay = delay;
        p.destinations = {destination(QStringLiteral("RAID"), disks.path("RAID")),
                          destination(QStringLiteral("Navette"), disks.path("Navette"))};
    });
}

// A camera card of two clips, mounted under `name`.
inline void mountCard(CardTree &cards, FakeVolumeBackend &backend, const QString &name)
{
    cards.addFile(name + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 3000, 1);
    cards.addFile(name + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0002.MP4"), 5000, 2);
    backend.addVolume(FakeVolumeBackend::card(cards.path(name), name, 1 << 20, 8000));
}

// A card offloaded earlier from a volume named `volumeName`, verified, its
// files other than any mountCard() makes: a card mounted under that name is
// another card of that name, held with a line that says so.
inline void earlierCardOfTheName(LibraryStore &store, const QString &volumeName)
{
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.volumeName = volumeName;
    card.status = CardStatus::verified;
    card.started = QDateTime::currentDateTimeUtc().addDays(-1);
    card.finished = card.started->addSecs(60);
    OffloadedFile file;
    file.relativePath = QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4");
    file.size = 123456;
    file.modified = card.started->addSecs(-3600);
    file.status = FileStatus::verified;
    card.files = {file};
    card.totalBytes = file.size;
    const std::optional<ShootDay> day = store.currentDay();
    store.addCard(card, day ? day->id : store.newDay(QDateTime::currentDateTime()));
}

// Of the lines `expected` (a sheet's checks, a notice's text), those a person
// cannot read whole where they lie under `root`: a line cut short ("…") or
// not shown, a label shorter than its wrapped text, a word running past its
// side, a line wider than its label, or a line out of sight. The lists and the body around a line are
// scrolled to it first, as a person would, unless `withoutScrolling`: then
// every line must show as it opened.
inline QStringList linesCut(QWidget *root, const QStringList &expected, bool withoutScrolling)
{
    QStringList out;
    const auto describe = [](const QLabel *l) { return QStringLiteral("« %1 »").arg(l->text()); };
    QList<QLabel *> lines;
    for (const QString &text : expected) {
        QLabel *shown = nullptr;
        for (QLabel *l : root->findChildren<QLabel *>())
            if (l->isVisibleTo(root) && l->text() == text)
                shown = l;
        if (!shown) {
            out << QStringLiteral("not shown whole: « %1 »").arg(text);
            continue;
        }
        lines << shown;
    }
    for (QLabel *l : lines) {
        const QFontMetrics fm(l->font());
        if (l->wordWrap() ? l->height() < l->heightForWidth(l->width())
                          : fm.horizontalAdvance(l->text()) > l->contentsRect().width() + 1)
            out << QStringLiteral("%1 needs %2 px, has %3 x %4")
                       .arg(describe(l))
                       .arg(l->wordWrap() ? l->heightForWidth(l->width()) : fm.horizontalAdvance(l->text()))
                       .arg(l->width())
                       .arg(l->height());
        const int width = l->contentsRect().width();
        if (const QRect needed = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, l->text());
            l->wordWrap() && needed.width() > width + 1)
            out << QStringLiteral("%1 runs %2 px wide in %3").arg(describe(l)).arg(needed.width()).arg(width);
        if (!withoutScrolling)
            for (QWidget *p = l->parentWidget(); p && p != root; p = p->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(p))
                    area->ensureWidgetVisible(l, 0, 0);
        QCoreApplication::processEvents();
        // What of the line is not clipped by the lists and columns around it.
        if (l->visibleRegion().boundingRect() != l->rect())
            out << QStringLiteral("%1 shows %2 of %3 x %4")
                       .arg(describe(l),
                            QStringLiteral("%1 x %2 at (%3, %4)")
                                .arg(l->visibleRegion().boundingRect().width())
                                .arg(l->visibleRegion().boundingRect().height())
                                .arg(l->visibleRegion().boundingRect().x())
                                .arg(l->visibleRegion().boundingRect().y()))
                       .arg(l->width())
                       .arg(l->height());
    }
    return out;
}

// The offload sheet the main window shows, once it is up; none after 5 s.
inline OffloadSheet *shownOffloadSheet(MainWindow &window)
{
    OffloadSheet *sheet = nullptr;
    const auto found = [&] {
        sheet = qobject_cast<OffloadSheet *>(window.root()->openSheet());
        return sheet && sheet->isVisible();
    };
    return QTest::qWaitFor(found, 5000) ? sheet : nullptr;
}

// The whole application for the offload sheet's tests: camera cards in
// `cards`, mounted by mount(); two empty folders "RAID" and "Navette" in
// `disks`, each counted as a disk of its own; questions answered by
// `confirmation` as the test scripts it.
struct OffloadApp : WholeApp
{
    std::unique_ptr<CardTree> cards;
    std::unique_ptr<CardTree> disks;
    std::shared_ptr<FakeDisks> probe;
    ScriptedConfirmation confirmation;

    // A first start (WholeApp::begin) with no card and the two disks.
    void begin()
    {
        WholeApp::begin();
        cards = std::make_unique<CardTree>();
        disks = std::make_unique<CardTree>();
        disks->addDir(QStringLiteral("RAID"));
        disks->addDir(QStringLiteral("Navette"));
        probe = separateDisks({disks->path("RAID"), disks->path("Navette")});
    }

    AppEnvironment &build() { return WholeApp::build(&confirmation, probe); }

    void setProduction(const std::function<void(Project &)> &change) { changeProduction(env->store(), change); }

    // A card mounted, once its checks have read the disks.
    void mount(const QString &name)
    {
        mountCard(*cards, station->backend, name);
        awaitListed(name);
        settle();
    }

    // The card's folder has told its camera family: the station has heard of
    // the card (it is read on the card's own lane, never on this thread).
    void awaitListed(const QString &name)
    {
        const QUrl url = QUrl::fromLocalFile(cards->path(name));
        // A loaded machine may be slow to read it; a test that goes on
        // without it says why in its output.
        if (!QTest::qWaitFor(
                [&] {
                    const QList<VolumeInfo> &listed = env->volumes().volumes();
                    return std::any_of(listed.cbegin(), listed.cend(),
                                       [&](const VolumeInfo &v) { return v.url == url && !v.cameraKindPending; });
                },
                10000))
            qWarning("%s was not listed with its camera family within 10 s", qPrintable(name));
    }

    // The armed card's checks have come back from the disks.
    void settle()
    {
        if (!QTest::qWaitFor([this] { return !env->station().armed() || !env->station().armed()->checking; }, 10000))
            qWarning("the armed card's checks did not come back within 10 s");
    }

    // The library written, then the graph gone (WholeApp::end) and the
    // folders with it. The test waits for the runs to end first.
    void end()
    {
        if (env)
            env->store().saveNow();
        WholeApp::end();
        cards.reset();
        disks.reset();
    }
};

} // namespace ravesk::test
