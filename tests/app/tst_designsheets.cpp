#include "GuiTestMain.h"
#include "SourceTree.h"

#include "ui/BlockedHoverHelp.h"
#include "ui/Fonts.h"
#include "ui/JournalView.h"
#include "app/MenuCleaner.h"
#include "app/PresetDeletion.h"
#include "ui/Splash.h"
#include "ui/SplashImage.h"
#include "ui/ToastStack.h"
#include "ui/VN.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/ToastCenter.h"
#include "model/WorkflowPreset.h"

#include <QScreen>
#include <QAbstractItemModelTester>
#include <QCursor>
#include <QDialog>
#include <QToolTip>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using namespace ravesk;

// The toasts, the journal, the preset alert, the splash and the menu cleaner.
class TestDesignSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toastStackFollowsTheCentre();
    void toastDetailKeepsThreeLines();
    void toastCutShortKeepsThreeLinesOnTheCard_data();
    void toastCutShortKeepsThreeLinesOnTheCard();
    void toastPlacementKeepsClearOfControls_data();
    void toastPlacementKeepsClearOfControls();
    void toastPlacementKeepsClearOfWhatIsRead_data();
    void toastPlacementKeepsClearOfWhatIsRead();
    void toastStackClearsTheRunHeader();
    void blockedWindowStillAnswersThePointer();
    void journalListsNewestFirst();
    void presetAlert_data();
    void presetAlert();
    void splashTiming();
    void splashClickBeforeFinish();
    void splashShownAgain();
    void splashReopenedKeepsItsOwnTime();
    void splashChangesEaseInAndOut();
    void splashPictures();
    void windowMenuCleaned();
    void editMenuCleaned();
    void cleanerFindsTheEditMenuByContent();
};

void TestDesignSheets::toastStackFollowsTheCentre()
{
    ToastCenter center;
    QWidget host;
    host.resize(1000, 700);
    ToastStack stack(center, &host, 10, 14);
    host.show();
    QVERIFY(!stack.isVisible());

    center.show(LogEntry::Level::ok, QStringLiteral("Carte A001"), QStringLiteral("Copiée et vérifiée."));
    center.show(LogEntry::Level::error, QStringLiteral("Échec"), QStringLiteral("Disque plein."));
    // The cards are made at the event loop's next turn, both at once, never
    // inside the work that gave the toasts.
    QVERIFY(!stack.isVisible());
    QCoreApplication::sendPostedEvents(&stack, QEvent::MetaCall);
    QVERIFY(stack.isVisible());
    QCOMPARE(stack.cards().size(), 2);
    QCOMPARE(stack.cards()[0]->accessibleName(), QStringLiteral("Carte A001")); // oldest on top
    QWidget *first = stack.cards()[0];
    QCOMPARE(first->width(), 320);
    // A new card opens from nothing to its full height.
    QVERIFY(first->height() < first->sizeHint().height());
    QTRY_COMPARE(first->maximumHeight(), QWIDGETSIZE_MAX);
    QTRY_COMPARE(first->height(), first->sizeHint().height());
    QCOMPARE(stack.geometry().right(), 1000 - 14 - 1); // top-right corner
    QCOMPARE(stack.y(), 10);

    // A card is made once per toast; the close button dismisses its own.
    center.show(LogEntry::Level::warn, QStringLiteral("Attention"), QString());
    QCoreApplication::sendPostedEvents(&stack, QEvent::MetaCall);
    QCOMPARE(stack.cards()[0], first);
    auto *close = stack.cards()[1]->findChild<QToolButton *>();
    QCOMPARE(close->accessibleName(), QStringLiteral("Fermer"));
    close->click();
    QCoreApplication::sendPostedEvents(&stack, QEvent::MetaCall);
    QCOMPARE(center.toasts().size(), 2);
    QCOMPARE(stack.cards().size(), 2);
    QCOMPARE(stack.cards()[1]->accessibleName(), QStringLiteral("Attention"));

    QCOMPARE(ToastStack::levelColor(LogEntry::Level::info), VN::amber);
    QCOMPARE(ToastStack::levelColor(LogEntry::Level::warn), VN::amber);
    QCOMPARE(ToastStack::levelColor(LogEntry::Level::ok), VN::lime);
    QCOMPARE(ToastStack::levelColor(LogEntry::Level::error), VN::coral);
    // A verdict, a warning and an error are read to their last word.
    QVERIFY(ToastStack::shownWhole(LogEntry::Level::ok));
    QVERIFY(ToastStack::shownWhole(LogEntry::Level::warn));
    QVERIFY(ToastStack::shownWhole(LogEntry::Level::error));
    QVERIFY(!ToastStack::shownWhole(LogEntry::Level::info));
}

void TestDesignSheets::toastDetailKeepsThreeLines()
{
    const QFont font = Fonts::text(12);
    QCOMPARE(ToastStack::shownDetail(QStringLiteral("Court."), font, 240), QStringLiteral("Court."));
    QString longText;
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("mot%1 ").arg(i);
    const QString shown = ToastStack::shownDetail(longText.trimmed(), font, 240);
    QCOMPARE(shown.count(QLatin1Char('\n')), 2);
    QVERIFY(shown.endsWith(QStringLiteral("…")));
    QVERIFY(shown.startsWith(QStringLiteral("mot0 mot1")));
}

void TestDesignSheets::toastCutShortKeepsThreeLinesOnTheCard_data()
{
    QTest::addColumn<QString>("detail");
    QTest::newRow("offer") << QStringLiteral(
        "A001 (à revoir) est la même carte que A002, prête à formater : clic droit sur A001 › « Remplacer par "
        "A002 » la retire de la bibliothèque ; ses copies restent sur les disques.");
    QTest::newRow("long words") << QStringLiteral(
        "/media/dit/NAVETTE_B/Production_Longue/2026-12-18_J01/A001_C003_1218XY/PRIVATE/M4ROOT/CLIP/C0003.MP4 "
        "et /media/dit/RAID_DIT/Production_Longue/2026-12-18_J01/A001_C003_1218XY/PRIVATE/M4ROOT/CLIP/C0003.MP4");
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("fichier%1 ").arg(i);
    QTest::newRow("many words") << words.trimmed();
}

// A plain notice cut short shows three lines on the card itself, its "…"
// closing the third: the label it lies in is the width it was cut for.
void TestDesignSheets::toastCutShortKeepsThreeLinesOnTheCard()
{
    QFETCH(QString, detail);
    ToastCenter center;
    QWidget host;
    host.resize(1180, 700);
    ToastStack stack(center, &host, 10, 14);
    host.show();
    center.show(LogEntry::Level::info, QStringLiteral("Remplacer A001 ?"), detail);
    QCoreApplication::sendPostedEvents(&stack, QEvent::MetaCall);
    QCOMPARE(stack.cards().size(), 1);
    QWidget *card = stack.cards().first();
    QTRY_COMPARE(card->height(), card->sizeHint().height());
    const QLabel *shown = nullptr;
    for (const QLabel *l : card->findChildren<QLabel *>())
        if (l->isVisible() && l->text().endsWith(QStringLiteral("…")))
            shown = l;
    QVERIFY(shown);
    const QFontMetrics fm(shown->font());
    const QRect laidOut =
        fm.boundingRect(QRect(0, 0, shown->contentsRect().width(), 10000), Qt::TextWordWrap, shown->text());
    QVERIFY2(laidOut.height() <= 3 * fm.lineSpacing(),
             qPrintable(QStringLiteral("%1 px of text in %2 px lines, %3 px wide: ").arg(laidOut.height()).arg(fm.lineSpacing()).arg(shown->contentsRect().width())
                        + shown->text()));
}

void TestDesignSheets::toastPlacementKeepsClearOfControls_data()
{
    QTest::addColumn<QList<QRect>>("controls");
    QTest::addColumn<QPoint>("expected");
    // A stack of 360 × 200 over a host of 1000 × 700, 10 from the top and
    // 14 from the right: its corner is (626, 10).
    QTest::newRow("nothing under the corner") << QList<QRect>{QRect(10, 10, 80, 24)} << QPoint(626, 10);
    QTest::newRow("a button under the corner")
        << QList<QRect>{QRect(900, 20, 80, 24)} << QPoint(626, 44);
    QTest::newRow("a row of buttons, then a field below")
        << QList<QRect>{QRect(700, 20, 100, 24), QRect(820, 20, 100, 24), QRect(640, 100, 300, 30)}
        << QPoint(626, 130);
    QTest::newRow("a tall column of controls")
        << QList<QRect>{QRect(900, 0, 80, 300)} << QPoint(626, 300);
    // Nothing free below the corner: the highest free place, as far right as
    // it goes, beside the controls rather than over them.
    QTest::newRow("a column of controls all the way down: beside it")
        << QList<QRect>{QRect(900, 0, 80, 700)} << QPoint(538, 10);
    QTest::newRow("controls on the right and the top: lower, beside them")
        << QList<QRect>{QRect(900, 0, 80, 700), QRect(0, 0, 900, 150)} << QPoint(538, 150);
    QTest::newRow("nowhere free: where it covers least")
        << QList<QRect>{QRect(0, 0, 1000, 350), QRect(0, 400, 1000, 300)} << QPoint(626, 200);
}

// Where a control lies under the toasts' corner, they move down past it.
void TestDesignSheets::toastPlacementKeepsClearOfControls()
{
    QFETCH(QList<QRect>, controls);
    QFETCH(QPoint, expected);
    QCOMPARE(ToastStack::placement(QSize(1000, 700), QSize(360, 200), 10, 14, controls), expected);
}

// A widget of the host: a button, a text a person must read (marked with
// keepClear()), an ordinary label, or a marked text out of sight.
struct HostPart
{
    enum Kind { button, read, label, readHidden, list } kind;
    QRect rect;
    // A list marked as to be read: its rows, 14 px each.
    int rows = 0;
};
Q_DECLARE_METATYPE(QList<HostPart>)

void TestDesignSheets::toastPlacementKeepsClearOfWhatIsRead_data()
{
    QTest::addColumn<QList<HostPart>>("parts");
    QTest::addColumn<QPoint>("expected");
    // The same stack and host as above: the corner is (626, 10).
    QTest::newRow("an ordinary label under the corner: over it")
        << QList<HostPart>{{HostPart::label, QRect(700, 0, 300, 150)}} << QPoint(626, 10);
    QTest::newRow("figures under the corner: below them")
        << QList<HostPart>{{HostPart::read, QRect(800, 0, 200, 150)}} << QPoint(626, 150);
    QTest::newRow("figures and error lines with room between: between them")
        << QList<HostPart>{{HostPart::read, QRect(800, 0, 200, 150)}, {HostPart::read, QRect(0, 400, 1000, 300)}}
        << QPoint(626, 150);
    // The gap between them is lower than the stack: beside the figures.
    QTest::newRow("figures and error lines too close: beside the figures")
        << QList<HostPart>{{HostPart::read, QRect(800, 0, 200, 200)}, {HostPart::read, QRect(0, 350, 1000, 350)}}
        << QPoint(434, 10);
    QTest::newRow("figures out of sight: the corner")
        << QList<HostPart>{{HostPart::readHidden, QRect(800, 0, 200, 150)}} << QPoint(626, 10);
    // Names and statuses in a list: its rows in sight are kept clear, its
    // empty part below them is not.
    QTest::newRow("a list's rows under the corner: below them, over its empty part")
        << QList<HostPart>{{HostPart::list, QRect(500, 0, 500, 700), 5}} << QPoint(626, 70);
    QTest::newRow("a list full of rows: beside it")
        << QList<HostPart>{{HostPart::list, QRect(700, 0, 300, 700), 60}} << QPoint(338, 10);
    QTest::newRow("an empty list: over it") << QList<HostPart>{{HostPart::list, QRect(500, 0, 500, 700), 0}}
                                            << QPoint(626, 10);
}

// What a view marks as to be read keeps the stack off as a control does;
// an unmarked text does not.
void TestDesignSheets::toastPlacementKeepsClearOfWhatIsRead()
{
    QFETCH(QList<HostPart>, parts);
    QFETCH(QPoint, expected);
    QWidget host;
    host.resize(1000, 700);
    QStringListModel names;
    for (const HostPart &part : parts) {
        QWidget *w = nullptr;
        if (part.kind == HostPart::list) {
            auto *list = new QListView(&host);
            list->setFrameShape(QFrame::NoFrame);
            list->setUniformItemSizes(true);
            list->setStyleSheet(QStringLiteral("QListView::item { height: 14px; margin: 0; padding: 0; }"));
            QStringList rows;
            for (int i = 0; i < part.rows; ++i)
                rows << QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4 Sécurisé").arg(i, 4, 10, QLatin1Char('0'));
            names.setStringList(rows);
            list->setModel(&names);
            w = list;
        } else if (part.kind == HostPart::button) {
            w = new QPushButton(QStringLiteral("B"), &host);
        } else {
            w = new QLabel(QStringLiteral("12,4 Mo/s"), &host);
        }
        w->setGeometry(part.rect);
        if (part.kind != HostPart::button && part.kind != HostPart::label)
            ToastStack::keepClear(w);
        w->setVisible(part.kind != HostPart::readHidden);
    }
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(ToastStack::placement(host.size(), QSize(360, 200), 10, 14, ToastStack::controlsOf(&host, nullptr)),
             expected);
}

// A run header with its buttons in the top-right corner: a success toast
// lies below them, and every button stays reachable by a click.
void TestDesignSheets::toastStackClearsTheRunHeader()
{
    ToastCenter center;
    QWidget host;
    host.resize(1000, 700);
    auto *eject = new QPushButton(QStringLiteral("Éjecter"), &host);
    eject->setGeometry(760, 18, 90, 26);
    auto *clips = new QPushButton(QStringLiteral("Voir les clips"), &host);
    clips->setGeometry(860, 18, 120, 26);
    ToastStack stack(center, &host, 10, 14);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    center.show(LogEntry::Level::ok, QStringLiteral("Prête à formater"), QStringLiteral("A001 : 120 fichiers."));
    QCoreApplication::sendPostedEvents(&stack, QEvent::MetaCall);
    QTRY_COMPARE(stack.cards().first()->maximumHeight(), QWIDGETSIZE_MAX);
    for (QPushButton *b : {eject, clips}) {
        QVERIFY(!stack.geometry().intersects(b->geometry()));
        QCOMPARE(host.childAt(b->geometry().center()), b);
    }
    QCOMPARE(stack.geometry().right(), 1000 - 14 - 1);

    // The header goes (another page shows): the toasts take their corner again.
    eject->hide();
    clips->hide();
    QTRY_COMPARE(stack.y(), 10);
}

// A window-modal sheet takes the mouse from its window: a status in that
// window's toolbar still shows its tooltip when the pointer rests on it, and
// stops when the sheet closes.
void TestDesignSheets::blockedWindowStillAnswersThePointer()
{
    QWidget window;
    window.resize(600, 300);
    auto *pill = new QPushButton(QStringLiteral("FX6_B bloquée"), &window);
    pill->setGeometry(20, 10, 160, 28);
    pill->setToolTip(QStringLiteral("FX6_B bloquée : Place insuffisante sur RAID."));
    auto *other = new QPushButton(QStringLiteral("Autre"), &window);
    other->setGeometry(300, 10, 80, 28);
    BlockedHoverHelp help({pill});
    help.setRestMs(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.resize(300, 200);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCursor::setPos(pill->mapToGlobal(pill->rect().center()));
    QTRY_VERIFY((help.look(), help.showing() == pill));
    QCOMPARE(QToolTip::text(), pill->toolTip());

    // Elsewhere: nothing shows.
    QCursor::setPos(other->mapToGlobal(other->rect().center()));
    help.look();
    QCOMPARE(help.showing(), nullptr);

    QCursor::setPos(pill->mapToGlobal(pill->rect().center()));
    QTRY_VERIFY((help.look(), help.showing() == pill));
    sheet.close();
    QTRY_COMPARE(help.showing(), nullptr);
}

void TestDesignSheets::journalListsNewestFirst()
{
    QDir(AppPaths::support()).mkpath(QStringLiteral("."));
    AppLog log;
    log.add(LogEntry::Level::info, QStringLiteral("Démarrage"));
    int opened = 0;
    JournalView view(log, [&] { ++opened; });
    auto *model = view.list()->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    log.add(LogEntry::Level::error, QStringLiteral("Disque plein"));
    log.add(LogEntry::Level::ok, QStringLiteral("Copie vérifiée"));
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Copie vérifiée"));
    QCOMPARE(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), VN::red);
    QCOMPARE(model->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), VN::text2);
    QCOMPARE(model->index(2, 0).data(JournalModel::TimeRole).toString().size(), 8); // HH:mm:ss
    view.openButton()->click();
    QCOMPARE(opened, 1);
    QCOMPARE(view.openButton()->text(), QStringLiteral("Ouvrir le fichier journal"));

    // The oldest thousand dropped at once: the list follows.
    for (int i = 0; i < AppLog::maxEntries - 2; ++i)
        log.add(LogEntry::Level::info, QString::number(i));
    QCOMPARE(model->rowCount(), AppLog::maxEntries + 1 - AppLog::droppedWhenFull);
    QCOMPARE(model->index(0, 0).data().toString(), QString::number(AppLog::maxEntries - 3));
}

void TestDesignSheets::presetAlert_data()
{
    QTest::addColumn<QStringList>("followers");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no follower, delete")
        << QStringList{} << "Supprimer"
        << QStringLiteral("Il disparaît pour toutes les productions. Les réglages des productions ne changent pas.")
        << true;
    QTest::newRow("one follower, cancel")
        << QStringList{"Tournage A"} << "Annuler"
        << QStringLiteral("Il disparaît pour toutes les productions. Tournage A le suivait ; ses réglages "
                          "restent tels quels.")
        << false;
    QTest::newRow("two followers, escape")
        << QStringList{"A", "B"} << "Escape"
        << QStringLiteral("Il disparaît pour toutes les productions. A, B le suivaient ; leurs réglages restent "
                          "tels quels.")
        << false;
}

void TestDesignSheets::presetAlert()
{
    QFETCH(QStringList, followers);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(bool, deleted);

    QDir(AppPaths::support()).removeRecursively();
    LibraryStore store;
    WorkflowPreset preset;
    preset.name = QStringLiteral("Deux disques");
    store.savePreset(preset);
    for (const QString &name : followers) {
        store.newProject(name);
        Project p = store.project();
        p.presetID = preset.id;
        store.setProject(p);
    }

    int cleared = 0;
    QPointer<QMessageBox> box = confirmPresetDeletion(store, preset, [&] { ++cleared; });
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->text(), QStringLiteral("Supprimer le préréglage « Deux disques » ?"));
    QCOMPARE(box->informativeText(), message);
    QStringList names;
    for (QAbstractButton *b : box->buttons())
        names << b->text();
    names.sort();
    QCOMPARE(names, (QStringList{"Annuler", "Supprimer"}));
    if (answer == QLatin1String("Escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == answer)
                b->click();
    }
    QTRY_VERIFY(!box);
    QCOMPARE(cleared, 1);
    QCOMPARE(store.library().presets.isEmpty(), deleted);
    QCOMPARE(store.projectsUsing(preset.id), followers); // followers untouched
}

void TestDesignSheets::splashTiming()
{
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QCOMPARE(SplashController::closeDelayMs(t0, t0.addSecs(2), 8), 6000);
    QCOMPARE(SplashController::closeDelayMs(t0, t0.addSecs(10), 8), 0);

    SplashController splash;
    splash.setFadeMs(10);
    QDateTime now = t0;
    splash.setClock([&now] { return now; });
    splash.show();
    QVERIFY(splash.window());
    // The card at its size where the screen holds it, smaller where not:
    // always whole on the screen.
    const QRect area = splash.window()->screen()->availableGeometry();
    if (area.width() >= 980 + 24 && area.height() >= 460 + 24)
        QCOMPARE(splash.window()->size(), QSize(980, 460));
    QVERIFY2(area.contains(splash.window()->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3×%4")
                            .arg(splash.window()->x())
                            .arg(splash.window()->y())
                            .arg(splash.window()->width())
                            .arg(splash.window()->height())));
    // A 1920 × 1080 screen at 200 %: 960 × 540 points.
    QCOMPARE(SplashView::fitScale(QSize(1920, 1080)), 1.0);
    const qreal half = SplashView::fitScale(QSize(960, 540));
    QVERIFY(half < 1 && 980 * half <= 960 - 24 && 460 * half <= 540);
    QVERIFY(!splash.model().ready());
    // Finished long after the minimum: closes on the next turn.
    now = t0.addSecs(10);
    QSignalSpy closed(&splash, &SplashController::closed);
    splash.finish(8);
    QVERIFY(splash.model().ready());
    QTRY_VERIFY(!splash.window());
    QTRY_COMPARE(closed.size(), 1);
    // A finish with nothing shown changes nothing.
    splash.finish(8);
}

void TestDesignSheets::splashClickBeforeFinish()
{
    SplashController splash;
    splash.setFadeMs(10);
    splash.show();
    QWidget *window = splash.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(500, 200));
    QVERIFY(!splash.window()); // hidden from the start of the fade
    splash.finish(8);
    QVERIFY(!splash.model().ready());
    splash.close(); // a second close does nothing
}

void TestDesignSheets::splashShownAgain()
{
    SplashController splash;
    splash.setFadeMs(10);
    splash.show();
    QWidget *first = splash.window();
    splash.showAgain(); // nothing while one is up
    QCOMPARE(splash.window(), first);
    splash.finish(0);
    QTRY_VERIFY(!splash.window());

    splash.showAgain();
    QVERIFY(splash.window());
    QCOMPARE(splash.model().status(), QStringLiteral("Prêt"));
    QVERIFY(splash.model().ready()); // the hint from the start
    splash.close();
    QVERIFY(!splash.window());
}

// Shown, clicked away before its minimum and shown again: the first
// opening's scheduled close leaves the second window alone, which keeps
// its own minimum.
void TestDesignSheets::splashReopenedKeepsItsOwnTime()
{
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QDateTime now = t0;
    SplashController splash;
    splash.setFadeMs(10);
    splash.setClock([&now] { return now; });
    splash.show();
    splash.finish(0.3); // closes 0.3 s from now
    QTest::mouseClick(splash.window(), Qt::LeftButton, {}, QPoint(500, 200));
    QVERIFY(!splash.window());

    now = t0.addSecs(5);
    splash.show();
    QPointer<QWidget> second = splash.window();
    splash.finish(2); // its own minimum: 2 s from its opening
    QTest::qWait(700); // past the first opening's time, not the second's
    QVERIFY(second);
    QCOMPARE(splash.window(), second.data());
    QTRY_VERIFY_WITH_TIMEOUT(!splash.window(), 10000); // then on its own time
}

// The status line's changes cross-fade and the hint fades in, each easing
// in and out over 0.25 s; a splash shown again when ready shows the hint
// at once.
void TestDesignSheets::splashChangesEaseInAndOut()
{
    QCOMPARE(SplashView::changeMs, 250);
    QCOMPARE(SplashView::changeCurve().type(), QEasingCurve::InOutQuad);
    SplashModel model;
    SplashView view(model, {}, {}, {});
    QCOMPARE(view.statusBlend(), 1.0);
    QCOMPARE(view.hintOpacity(), 0.0);

    model.setStatus(QStringLiteral("Recherche des décodeurs RAW"));
    QCOMPARE(view.previousStatus(), QStringLiteral("Ouverture de la bibliothèque"));
    QCOMPARE(view.statusBlend(), 0.0);
    model.setReady(true);
    QCOMPARE(view.hintOpacity(), 0.0);
    // Both under way at once, seen between their ends: looked at as they
    // run, not at a set moment a loaded machine may wake up past.
    bool between = false;
    (void)QTest::qWaitFor(
        [&] {
            between = view.statusBlend() > 0.0 && view.statusBlend() < 1.0 && view.hintOpacity() > 0.0
                      && view.hintOpacity() < 1.0;
            return between || (view.statusBlend() >= 1.0 && view.hintOpacity() >= 1.0);
        },
        5000);
    QVERIFY2(between, qPrintable(QStringLiteral("status %1, hint %2").arg(view.statusBlend()).arg(view.hintOpacity())));
    QTRY_COMPARE(view.statusBlend(), 1.0);
    QTRY_COMPARE(view.hintOpacity(), 1.0);

    // Half-way, both texts show: the old one fading, the new one coming.
    model.setStatus(QStringLiteral("Prêt"));
    view.setStatusBlend(0.5);
    QImage half = view.grab().toImage();
    view.setStatusBlend(1.0);
    QImage done = view.grab().toImage();
    QVERIFY(half != done);

    SplashView again(model, {}, {}, {});
    QCOMPARE(again.hintOpacity(), 1.0);
    QCOMPARE(again.statusBlend(), 1.0);
}

void TestDesignSheets::splashPictures()
{
    QVERIFY(!SplashView::decode(SplashImage::encoded()).isNull());
    QCOMPARE(SplashView::decode(SplashImage::encoded()).size(), QSize(720, 460));
    QVERIFY(SplashView::decode("not base64 !").isNull());
    QVERIFY(SplashView::decode(QByteArray("aGVsbG8=")).isNull()); // base64, not an image

    // Without pictures the card is still drawn, the left colour filling it.
    SplashModel model;
    SplashView view(model, {}, {}, {});
    const QImage shot = view.grab().toImage();
    QCOMPARE(shot.pixelColor(900, 200).rgb(), QColor::fromRgbF(0.08f, 0.09f, 0.10f).rgb());
    QVERIFY(SplashView::legal().endsWith(
        QStringLiteral("Blackmagic RAW et R3D sont des marques de leurs propriétaires.")));
    // The version shown is the one the project declares.
    QVERIFY(!ravesk::test::projectVersion().isEmpty());
    QCOMPARE(SplashView::version(), ravesk::test::projectVersion());
}

namespace {

QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("—") : MenuCleaner::title(a));
    return out;
}

QAction *named(QMenu &menu, const QString &text, const QString &name)
{
    QAction *a = menu.addAction(text);
    a->setObjectName(name);
    return a;
}

} // namespace

void TestDesignSheets::windowMenuCleaned()
{
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("&Visionneuse"));
    menu.addAction(QStringLiteral("Réduire"));
    menu.addSeparator();
    menu.addSeparator();
    for (const QString &w : {QStringLiteral("Ravesk"), QStringLiteral("Visionneuse 2")})
        menu.addAction(w)->setProperty(MenuCleaner::windowEntryProperty, true);
    menu.addAction(QStringLiteral("tâches"));
    menu.addAction(QStringLiteral("Tâches"));
    menu.addSeparator();
    MenuCleaner::clean(&menu, MenuCleaner::Kind::window);
    QCOMPARE(titles(menu), (QStringList{"Visionneuse", "—", "Ravesk", "Visionneuse 2", "Tâches"}));

    QMenu gone;
    gone.addSeparator();
    gone.addAction(QStringLiteral("Zoom"));
    gone.addSeparator();
    MenuCleaner::clean(&gone, MenuCleaner::Kind::window);
    QVERIFY(gone.actions().isEmpty());
}

void TestDesignSheets::editMenuCleaned()
{
    QMenu menu;
    named(menu, QStringLiteral("Annuler"), QStringLiteral("undo"));
    named(menu, QStringLiteral("Rétablir"), QStringLiteral("redo"));
    menu.addSeparator();
    named(menu, QStringLiteral("Couper"), QStringLiteral("cut"));
    named(menu, QStringLiteral("Copier"), QStringLiteral("copy"));
    named(menu, QStringLiteral("Coller"), QStringLiteral("paste"));
    auto *sub = menu.addMenu(QStringLiteral("Rechercher"));
    sub->menuAction()->setObjectName(QStringLiteral("copy")); // a submenu goes whatever its name
    menu.addSeparator();
    named(menu, QStringLiteral("Emoji"), QStringLiteral("orderFrontCharacterPalette"));
    menu.addAction(QStringLiteral("Sans nom"));
    MenuCleaner::clean(&menu, MenuCleaner::Kind::edit);
    QCOMPARE(titles(menu), (QStringList{"Annuler", "Rétablir", "—", "Couper", "Copier", "Coller"}));
}

void TestDesignSheets::cleanerFindsTheEditMenuByContent()
{
    QMenuBar bar;
    QMenu *file = bar.addMenu(QStringLiteral("Fichier"));
    file->addAction(QStringLiteral("Quitter"));
    QMenu *edit = bar.addMenu(QStringLiteral("Modifier"));
    named(*edit, QStringLiteral("Copier"), QStringLiteral("copy"));
    edit->addAction(QStringLiteral("Autre"));
    QCOMPARE(MenuCleaner::editMenu(&bar), edit);

    // No windows menu: only the Edit menu is cleaned.
    MenuCleaner::install(&bar, nullptr);
    QCOMPARE(titles(*edit), QStringList{"Copier"});
    QCOMPARE(titles(*file), QStringList{"Quitter"});
    // Cleaned again when about to show.
    edit->addAction(QStringLiteral("Ajout tardif"));
    Q_EMIT edit->aboutToShow();
    QCOMPARE(titles(*edit), QStringList{"Copier"});

    QMenuBar noCopy;
    noCopy.addMenu(QStringLiteral("Fichier"))->addAction(QStringLiteral("Quitter"));
    QCOMPARE(MenuCleaner::editMenu(&noCopy), nullptr);
}

RAVESK_TEST_GUI_MAIN(TestDesignSheets)
#include "tst_designsheets.moc"
